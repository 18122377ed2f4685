// The typed view over a document read back from the database: kinds and statuses as enums, with a
// word this build does not know kept as its text.
#include "tally/books/document_view.hpp"

#include "db_test_support.hpp"
#include "tally/books/document_read.hpp"

namespace tally::books {
namespace {

// Writes documents straight into the tables, loads them with load_document and checks the view
// built from the result, so the names the loader gives its members are tested together with those
// the view reads.
TEST(DocumentView, BuiltFromTheStoredRowAndItsLines) {
  store::testing::TempDir dir;
  store::Connection conn = store::testing::open_app_db(dir.path() / "t.db");
  ASSERT_TRUE(conn.execute_batch(
      "INSERT INTO businesses (id, name) VALUES (1, 'Acme');"
      "INSERT INTO customers (id, business_id, name) VALUES (1, 1, 'Alice');"));
  // The wanted enums are optional because a stored word may have no enum value, while its text
  // must still come through.
  struct Case {
    const char* kind;
    const char* status;
    std::optional<DocumentKind> want_kind;
    std::optional<DocumentStatus> want_status;
    std::optional<DisplayStatus> want_display;
    std::int64_t want_balance;
  };
  // The invoices have 12000 - 2000 = 10000 left, and the void one keeps that balance. A quote has
  // none, and the credit note stays at 12000 because payments do not reduce it. The unknown status
  // is judged by its money and shows as partial.
  const Case cases[] = {
      {"invoice", "sent", DocumentKind::invoice, DocumentStatus::sent, DisplayStatus::partial, 10000},
      {"invoice", "void", DocumentKind::invoice, DocumentStatus::void_, DisplayStatus::void_, 10000},
      {"quote", "accepted", DocumentKind::quote, DocumentStatus::accepted, DisplayStatus::accepted, 0},
      {"credit_note", "draft", DocumentKind::credit_note, DocumentStatus::draft, DisplayStatus::draft, 12000},
      // A status word of another build.
      {"invoice", "archived", DocumentKind::invoice, std::nullopt, DisplayStatus::partial, 10000},
  };
  std::int64_t id = 0;
  for (const Case& c : cases) {
    ++id;
    // The number has blanks on both sides on purpose, to show that neither the loader nor the view
    // trims it.
    ASSERT_TRUE(store::execute(conn,
                               "INSERT INTO documents (id, business_id, kind, number, status, customer_id, issue_date, "
                               "due_date, currency, price_mode, subtotal, total, paid_total, reverse_charge) "
                               "VALUES (?1, 1, ?2, ?3, ?4, 1, '2026-03-01', '2099-01-01', 'EUR', 'inclusive', "
                               "12000, 12000, 2000, 1)",
                               {id, std::string(c.kind), " N-" + std::to_string(id) + " ", std::string(c.status)}));
    // The amount agrees with the line: 1.50 times 80.00 is 120.00, less 10 percent is 108.00,
    // stored as 10800.
    ASSERT_TRUE(store::execute(conn,
                               "INSERT INTO document_lines (document_id, position, name, unit, quantity, unit_price, "
                               "discount_kind, discount_value, tax_ids, amount) "
                               "VALUES (?1, 0, ' Design ', '  ', '1.50', '80.00', 'percent', '10', '[\"1\",\"2\"]', "
                               "10800)",
                               {id}));
    // The day given lies long before the due date in 2099, so the partly paid invoice is partial
    // and not overdue.
    auto document = load_document(conn, 1, id, core::CivilDate{2026, 3, 5});
    ASSERT_TRUE(document) << document.error().text();
    const DocumentView view = document_view(*document);
    SCOPED_TRACE(c.kind);
    EXPECT_EQ(view.kind, c.want_kind);
    EXPECT_EQ(view.kind_text, c.kind);
    EXPECT_EQ(view.status, c.want_status);
    EXPECT_EQ(view.status_text, c.status);
    EXPECT_EQ(view.display_status, c.want_display);
    EXPECT_EQ(view.number, " N-" + std::to_string(id) + " ");  // as stored; the reader trims
    EXPECT_EQ(view.issue_date, "2026-03-01");
    EXPECT_EQ(view.price_mode, PriceMode::inclusive);
    EXPECT_TRUE(view.reverse_charge);
    // credited_total is not among the inserted columns and is expected to read as 0.
    EXPECT_EQ(std::tuple(view.subtotal, view.total, view.paid_total, view.credited_total),
              std::tuple(12000, 12000, 2000, 0));
    EXPECT_EQ(view.balance, c.want_balance);
    EXPECT_EQ(view.customer_id, 1);
    EXPECT_EQ(view.customer.value("name", ""), "Alice");
    ASSERT_EQ(view.lines.size(), 1u);
    const DocumentLineView& line = view.lines[0];
    EXPECT_EQ(line.name, " Design ");
    // A unit of blanks alone stays a present text and is not turned into an absent one.
    EXPECT_EQ(line.unit, "  ");
    EXPECT_EQ(line.quantity, "1.50");
    EXPECT_EQ(line.unit_price, "80.00");
    EXPECT_EQ(line.discount_kind, core::DiscountKind::percent);
    EXPECT_EQ(line.discount_value, "10");
    // The column holds JSON text, so the ids must have become an array by the time line_view reads
    // them; a plain text would give an empty list.
    EXPECT_EQ(line.tax_ids, (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(line.amount, 10800);
  }

  // The table refuses other kinds; a read model carrying one keeps its text all the same.
  auto document = load_document(conn, 1, 1, core::CivilDate{2026, 3, 5});
  // The kind is changed in the loaded JSON and not in the table, which makes this a test of
  // document_view alone.
  ASSERT_TRUE(document);
  (*document)["kind"] = "receipt";
  const DocumentView view = document_view(*document);
  EXPECT_EQ(view.kind, std::nullopt);
  EXPECT_EQ(view.kind_text, "receipt");
}

}  // namespace
}  // namespace tally::books

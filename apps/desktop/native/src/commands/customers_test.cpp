// Customers through the dispatcher, on a real database file.
#include <gtest/gtest.h>

#include "catalog_test_support.hpp"
#include "tally/books/today.hpp"
#include "tally/core/date.hpp"

namespace tally::app {
namespace {

using nlohmann::json;
using namespace testing;

// Drives the customer commands from JSON arguments to stored rows and back, each test on its own
// TestApp. Customers are made through save_customer where the command itself matters, while rows
// in exact or bulky states are written straight into the tables; Doc and add_document are that
// shortcut for documents. Results are checked in the replies and, where storage matters, with
// queries through db_rows. Direct writes take the connection with lock() and give it back at the
// end of their scope, before the next command is called.
struct Doc {
  const char* kind;
  const char* status;
  std::int64_t total;
  std::int64_t paid = 0;
  std::int64_t credited = 0;
  const char* currency = "USD";
  const char* issue_date = "2024-01-01";
  std::optional<std::string> due_date = std::nullopt;
  std::optional<std::string> valid_until = std::nullopt;
};

// Stores paid and credited as given, with no payment or credit rows behind them, so a test that
// needs such rows must add them itself. The new id is read while the connection is still held,
// because SQLite keeps the last row id per connection and another insert would replace it.
std::int64_t add_document(TestApp& t, std::int64_t business, std::int64_t customer, const Doc& d) {
  // Shared by all tests of one process, so the numbers N-1, N-2 and so on never repeat, but a test
  // can't count on a particular one.
  static int counter = 0;
  auto conn = t.app->state().db->lock();
  auto done = store::execute(*conn,
                          "INSERT INTO documents (business_id, kind, number, status, customer_id, issue_date, currency, "
                          "total, paid_total, credited_total, due_date, valid_until) "
                          "VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12)",
                          {business, d.kind, "N-" + std::to_string(++counter), d.status, customer, d.issue_date,
                           d.currency, d.total, d.paid, d.credited, d.due_date, d.valid_until});
  EXPECT_TRUE(done) << done.error().text();
  return conn->last_insert_rowid();
}

// Sends no id, so the save takes the create path; the result is the error text.
std::string error_of(TestApp& t, std::int64_t business, const json& input) {
  return err(t.call("save_customer", {{"business_id", business}, {"input", input}}));
}

TEST(CustomerInput, ReadingFailuresAndForms) {
  TestApp t;
  const auto b = add_business(t);
  const std::string prefix = "invalid args `input` for command `save_customer`: ";
  struct Case { json input; std::string error; };
  // The prefix tells the two stages apart. An empty object is read without trouble and refused
  // afterwards for its missing name, so its message has no prefix, while a null name already fails
  // in the reading. Numbers are strict too: 30.0 is not taken for 30, nor 1 for true. The array
  // has 25 elements, a name, 23 more values and the extra one, so the form takes at most 24.
  const Case cases[] = {
      {json::object(), "Customer name is required"},
      {{{"name", nullptr}}, prefix + "invalid type: null, expected a string"},
      {{{"name", "A"}, {"payment_terms_days", "30"}}, prefix + "invalid type: string \"30\", expected i64"},
      {{{"name", "A"}, {"payment_terms_days", 30.0}}, prefix + "invalid type: floating point `30.0`, expected i64"},
      {{{"name", "A"}, {"tax_exempt", nullptr}}, prefix + "invalid type: null, expected a boolean"},
      {{{"name", "A"}, {"tax_exempt", 1}}, prefix + "invalid type: integer `1`, expected a boolean"},
      {json(7), prefix + "invalid type: integer `7`, expected struct CustomerInput"},
      {json::array({"A", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                    nullptr, false, nullptr, "extra"}),
       prefix + "invalid length 25, expected fewer elements in array"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(t, b, c.input), c.error) << c.input.dump();
  // Without the input key there is nothing to read, so the message speaks of the missing key and
  // not of a wrong type.
  EXPECT_EQ(err(t.call("save_customer", {{"business_id", b}})),
            "invalid args `input` for command `save_customer`: command save_customer missing required key input");

  // The array form fills members in order; keys that are no members are ignored.
  const auto solo = save_customer(t, b, json::array({"Solo"}));
  // The id inside input does not turn this into an update: save_customer looks for id beside
  // input, not in it.
  const auto keyed = save_customer(t, b, {{"name", "Keyed"}, {"id", 5}, {"balance", 9}, {"documents", json::array()},
                                          {"payment_terms_days", 45}});
  EXPECT_EQ(db_rows(t, "SELECT name FROM customers WHERE id=?1", {solo})[0]["name"], "Solo");
  EXPECT_EQ(db_rows(t, "SELECT payment_terms_days FROM customers WHERE id=?1", {keyed})[0]["payment_terms_days"], 45);
}

TEST(Customers, ValidationAndNormalisation) {
  TestApp t;
  // CHF differs from the USD used elsewhere in these tests, so a currency taken from the business
  // can be told from a fixed default.
  const auto b = add_business(t, "CHF");
  EXPECT_EQ(error_of(t, b, {{"name", " \t "}}), "Customer name is required");
  EXPECT_EQ(error_of(t, b, {{"name", "A"}, {"email", "  no-at-sign  "}}), "Invalid email address: no-at-sign");
  EXPECT_EQ(error_of(t, b, {{"name", "A"}, {"email", "a b@c.d"}}), "Invalid email address: a b@c.d");
  // The three refused saves above must leave no row behind.
  EXPECT_EQ(db_rows(t, "SELECT COUNT(*) AS n FROM customers")[0]["n"], 0);

  // Trimming covers more than ASCII: the no-break space before the name and the ideographic space
  // after it both go. The blank company becomes NULL, " eur " becomes EUR, and DE keeps its case.
  // Zero payment days is a real value and must not turn into NULL.
  const auto id = save_customer(t, b, {{"name", "\u00a0 Ann Lee \u3000"}, {"email", " ann@x.test "}, {"company", "  "},
                                       {"cc_emails", "a@x, b@y"}, {"currency", " eur "}, {"language", "DE"},
                                       {"payment_terms_days", 0}, {"tax_exempt", true}, {"notes", " private "}});
  auto row = db_rows(t, "SELECT * FROM customers WHERE id=?1", {id})[0];
  EXPECT_EQ(row["name"], "Ann Lee");
  EXPECT_EQ(row["email"], "ann@x.test");
  EXPECT_TRUE(row["company"].is_null());
  EXPECT_EQ(row["cc_emails"], "a@x, b@y");
  EXPECT_EQ(row["currency"], "EUR");
  EXPECT_EQ(row["language"], "DE");
  EXPECT_EQ(row["payment_terms_days"], 0);
  EXPECT_EQ(row["tax_exempt"], 1);
  EXPECT_EQ(row["notes"], "private");
  EXPECT_TRUE(row["archived_at"].is_null());
  // The activity entry keeps the name as typed.
  auto activity = db_rows(t, "SELECT * FROM activity_log WHERE entity='customer'");
  // Exactly one entry also shows that the refused saves logged nothing.
  ASSERT_EQ(activity.size(), 1u);
  EXPECT_EQ(activity[0]["entity_id"], id);
  EXPECT_EQ(activity[0]["action"], "created");
  EXPECT_EQ(activity[0]["detail"], "\u00a0 Ann Lee \u3000");
  EXPECT_EQ(activity[0]["business_id"], b);

  // Blank e-mail, an "@" with nothing after it, blank currency and language take their defaults.
  const auto other = save_customer(t, b, {{"name", "Bo"}, {"email", "   "}, {"currency", ""}, {"language", ""}});
  row = db_rows(t, "SELECT * FROM customers WHERE id=?1", {other})[0];
  EXPECT_TRUE(row["email"].is_null());
  EXPECT_EQ(row["currency"], "CHF");
  EXPECT_EQ(row["language"], "en");
  EXPECT_TRUE(row["payment_terms_days"].is_null());
  const auto bare_at = save_customer(t, b, {{"name", "Cy"}, {"email", "cy@"}});
  // An address with nothing after the "@" is accepted, unlike one without any "@" or with a space
  // inside.
  EXPECT_EQ(db_rows(t, "SELECT email, currency FROM customers WHERE id=?1", {bare_at})[0]["currency"], "CHF");

  // An update answers its id, rewrites every member and writes no activity.
  EXPECT_EQ(ok(t.call("save_customer", {{"business_id", b}, {"id", id}, {"input", {{"name", "Ann"}, {"payment_terms_days", nullptr}}}})), id);
  row = db_rows(t, "SELECT * FROM customers WHERE id=?1", {id})[0];
  EXPECT_EQ(row["name"], "Ann");
  EXPECT_TRUE(row["email"].is_null());
  EXPECT_TRUE(row["payment_terms_days"].is_null());
  // Leaving currency out of an update does not keep EUR; the business default is applied again,
  // just as on a create.
  EXPECT_EQ(row["currency"], "CHF");
  // One entry for each of the three creates, id, other and bare_at. An update that logged would
  // make it four.
  EXPECT_EQ(db_rows(t, "SELECT COUNT(*) AS n FROM activity_log")[0]["n"], 3);

  // A business that does not exist.
  EXPECT_EQ(error_of(t, 424242, {{"name", "Nobody"}}), "database error: Query returned no rows");
}

TEST(Customers, BalanceSummaryAndDetail) {
  TestApp t;
  const auto b = add_business(t);
  const auto c = save_customer(t, b, {{"name", "Buyer"}});
  // The open amount is 10000 - 2500 - 1000 = 6500. The due date lies far ahead so that the invoice
  // shows as partial and not as overdue, whatever day the test runs.
  const auto sent = add_document(t, b, c, {"invoice", "sent", 10000, 2500, 1000, "USD", "2024-03-01", "2999-01-01"});
  add_document(t, b, c, {"invoice", "draft", 5000, 0, 0, "USD", "2024-02-01"});
  add_document(t, b, c, {"invoice", "void", 7000, 0, 0, "USD", "2024-01-15"});
  // The quote counts nowhere in the list. The draft and the void invoice add nothing to the
  // balance, yet they are counted, which gives an invoice_count of 3.
  add_document(t, b, c, {"quote", "accepted", 9000, 0, 0, "USD", "2024-01-10"});
  {
    auto conn = t.app->state().db->lock();
    // total_paid is summed from payment rows, not from the document's paid_total, so the 2500 must
    // exist in both places for the figures to agree.
    ASSERT_TRUE(store::execute(*conn, "INSERT INTO payments (business_id, document_id, date, amount) VALUES (?1, ?2, '2024-03-05', 2500)",
                            {b, sent}));
  }
  auto list = ok(t.call("list_customers", {{"business_id", b}}));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["balance"], 6500);
  EXPECT_EQ(list[0]["invoice_count"], 3);

  auto detail = ok(t.call("get_customer", {{"business_id", b}, {"id", c}}));
  EXPECT_EQ(detail["balance"], 6500);
  EXPECT_EQ(detail["total_invoiced"], 10000);
  EXPECT_EQ(detail["total_paid"], 2500);
  EXPECT_FALSE(detail.contains("invoice_count"));
  EXPECT_EQ(detail["name"], "Buyer");
  ASSERT_EQ(detail["documents"].size(), 4u);
  // Documents come newest issue date first: the sent invoice of 1 March, the draft of 1 February,
  // the void one of 15 January and the quote of 10 January. The indexes 0, 1 and 3 below rely on
  // that.
  const auto& newest = detail["documents"][0];
  EXPECT_EQ(newest["id"], sent);
  EXPECT_EQ(newest["display_status"], "partial");
  EXPECT_EQ(newest["balance"], 6500);
  EXPECT_EQ(newest["customer_name"], "Buyer");
  EXPECT_EQ(detail["documents"][1]["display_status"], "draft");
  EXPECT_EQ(detail["documents"][3]["display_status"], "accepted");
  ASSERT_EQ(detail["payments"].size(), 1u);
  EXPECT_EQ(detail["payments"][0]["invoice_number"], newest["number"]);
  EXPECT_EQ(detail["payments"][0]["customer_id"], c);
  EXPECT_EQ(detail["payments"][0]["currency"], "USD");
  EXPECT_EQ(detail["payments"][0]["amount"], 2500);

  // Another currency adds into the same figure.
  add_document(t, b, c, {"invoice", "sent", 300, 0, 0, "EUR", "2024-04-01"});
  // 6500 + 300 = 6800, with no conversion between the currencies.
  EXPECT_EQ(ok(t.call("list_customers", {{"business_id", b}}))[0]["balance"], 6800);
}

TEST(Customers, DocumentsShowTheirDerivedStatus) {
  TestApp t;
  const auto b = add_business(t);
  const auto c = save_customer(t, b, {{"name", "Buyer"}});
  // The documents' "today" is the one the rest of the program uses, not the system clock's.
  const auto today = *core::CivilDate::parse("2031-03-10");
  // Must be a named object that lives until get_customer has answered, because the statuses and
  // overdue days are worked out when the documents are read, not when they are stored.
  const books::ScopedToday fixed_today(today);
  const std::string yesterday = today.add_days(-1)->to_string();
  // Thirty days before 2031-03-10 is 2031-02-08, which is where the 30 overdue days below come
  // from.
  const std::string month_ago = today.add_days(-30)->to_string();
  struct Case { Doc doc; const char* status; std::int64_t balance; std::int64_t overdue; };
  // An invoice's balance is total - paid - credited: 100 - 150 = -50 still counts as paid, as does
  // a total of 0. Overdue wins over partial, and it starts the day after the due date, so one due
  // today is still sent. A due date that can't be read never makes an invoice overdue, and void
  // keeps its status with 70 open. A quote has balance 0 and expires only while sent. A credit
  // note leaves total - credited: 100 - 40 = 60 is partial, nothing left is applied, but a total
  // of 0 stays open.
  const Case cases[] = {
      {{"invoice", "sent", 0}, "paid", 0, 0},
      {{"invoice", "sent", 100, 150}, "paid", -50, 0},
      {{"invoice", "sent", 100, 40, 0, "USD", "2024-01-01", month_ago}, "overdue", 60, 30},
      {{"invoice", "sent", 100, 0, 0, "USD", "2024-01-01", today.to_string()}, "sent", 100, 0},
      {{"invoice", "sent", 100, 0, 0, "USD", "2024-01-01", "not a date"}, "sent", 100, 0},
      {{"invoice", "void", 100, 30}, "void", 70, 0},
      {{"quote", "sent", 500, 0, 0, "USD", "2024-01-01", std::nullopt, yesterday}, "expired", 0, 0},
      {{"quote", "accepted", 500, 0, 0, "USD", "2024-01-01", std::nullopt, yesterday}, "accepted", 0, 0},
      {{"credit_note", "sent", 100}, "open", 100, 0},
      {{"credit_note", "sent", 100, 0, 40}, "partial", 60, 0},
      {{"credit_note", "sent", 100, 0, 100}, "applied", 0, 0},
      {{"credit_note", "sent", 0}, "open", 0, 0},
  };
  // The reply is sorted, so the expected values are found by id and not by position. The pointers
  // stay valid because cases is a fixed array that outlives the map.
  std::map<std::int64_t, const Case*> by_id;
  for (const auto& c2 : cases) by_id[add_document(t, b, c, c2.doc)] = &c2;
  auto docs = ok(t.call("get_customer", {{"business_id", b}, {"id", c}}))["documents"];
  // The loop below checks only what came back, so a dropped document would go unnoticed without
  // this count.
  ASSERT_EQ(docs.size(), std::size(cases));
  for (const auto& d : docs) {
    const Case& want = *by_id.at(d["id"].get<std::int64_t>());
    EXPECT_EQ(d["display_status"], want.status) << d.dump();
    EXPECT_EQ(d["balance"], want.balance) << d.dump();
    EXPECT_EQ(d["overdue_days"], want.overdue) << d.dump();
  }
  // Equal issue dates: higher id first.
  EXPECT_GT(docs[0]["id"].get<std::int64_t>(), docs[1]["id"].get<std::int64_t>());
}

TEST(Customers, ListSearchArchiveAndScope) {
  TestApp t;
  const auto b = add_business(t);
  const auto other = add_business(t);
  const auto zed = save_customer(t, b, {{"name", "zed"}, {"email", "shout@example.com"}});
  const auto alpha = save_customer(t, b, {{"name", "Alpha"}, {"phone", "555-0100"}});
  const auto ecole = save_customer(t, b, {{"name", "\u00c9cole"}, {"company", "Beta Ltd"}});
  // This name would sort right beside Alpha, so a list that ignored the business would show it.
  save_customer(t, other, {{"name", "Alien"}});

  // Keeps the ids in the order of the reply, so the comparisons below check the sorting as well as
  // which customers are listed.
  auto ids = [&](json args) {
    std::vector<std::int64_t> out;
    for (const auto& r : ok(t.call("list_customers", std::move(args)))) out.push_back(r["id"].get<std::int64_t>());
    return out;
  };
  using V = std::vector<std::int64_t>;
  EXPECT_EQ(ids({{"business_id", b}}), (V{alpha, zed, ecole}));
  // The search text goes into the LIKE pattern as it stands, so "%" is a wildcard and finds
  // everyone. A null archived counts as left out.
  EXPECT_EQ(ids({{"business_id", b}, {"search", "%"}, {"archived", nullptr}}), (V{alpha, zed, ecole}));
  // The blanks around the search are trimmed and ASCII case is ignored, which finds the e-mail
  // address. The next two searches match the phone and the company.
  EXPECT_EQ(ids({{"business_id", b}, {"search", " SHOUT "}}), V{zed});
  EXPECT_EQ(ids({{"business_id", b}, {"search", "0100"}}), V{alpha});
  EXPECT_EQ(ids({{"business_id", b}, {"search", "beta"}}), V{ecole});
  EXPECT_EQ(ids({{"business_id", b}, {"search", "\u00e9"}}), V{});

  EXPECT_EQ(ok(t.call("archive_customer", {{"business_id", b}, {"id", zed}, {"archived", true}})), nullptr);
  EXPECT_EQ(ids({{"business_id", b}}), (V{alpha, ecole}));
  EXPECT_EQ(ids({{"business_id", b}, {"archived", true}}), V{zed});
  EXPECT_TRUE(db_rows(t, "SELECT archived_at FROM customers WHERE id=?1", {zed})[0]["archived_at"].is_string());
  {
    auto conn = t.app->state().db->lock();
    // Sets the time back to a fixed past value. Otherwise both changes could fall within the same
    // second, and the new stamp could not be told from the old one.
    ASSERT_TRUE(store::execute(*conn, "UPDATE customers SET updated_at='2000-01-01 00:00:00' WHERE id=?1", {zed}));
  }
  EXPECT_EQ(ok(t.call("archive_customer", {{"business_id", b}, {"id", zed}, {"archived", false}})), nullptr);
  auto row = db_rows(t, "SELECT archived_at, updated_at FROM customers WHERE id=?1", {zed})[0];
  EXPECT_TRUE(row["archived_at"].is_null());
  EXPECT_NE(row["updated_at"], "2000-01-01 00:00:00");
  // Archived customers are still read by get_customer.
  ok(t.call("archive_customer", {{"business_id", b}, {"id", zed}, {"archived", true}}));
  EXPECT_EQ(ok(t.call("get_customer", {{"business_id", b}, {"id", zed}}))["id"], zed);
}

// The list and the summary as single SELECTs with correlated subqueries and SQLite's own sort:
// what the faster reads must answer byte for byte.
constexpr const char* reference_list_sql =
    "SELECT c.*, (SELECT COALESCE(SUM(d.total - d.paid_total - d.credited_total), 0) FROM documents d "
    "WHERE d.customer_id = c.id AND d.kind = 'invoice' AND d.status NOT IN ('draft', 'void')) AS balance, "
    "(SELECT COUNT(*) FROM documents d WHERE d.customer_id = c.id AND d.kind = 'invoice') AS invoice_count "
    "FROM customers c WHERE c.business_id = ?1 "
    "AND (CASE WHEN ?3 THEN c.archived_at IS NOT NULL ELSE c.archived_at IS NULL END) "
    "AND (COALESCE(c.name,'') LIKE ?2 OR COALESCE(c.company,'') LIKE ?2 OR COALESCE(c.email,'') LIKE ?2 "
    "OR COALESCE(c.phone,'') LIKE ?2) ORDER BY c.name COLLATE NOCASE";
// The two invoice sums leave out drafts and void invoices, but total_paid takes the payments on
// every document of the customer, whatever its kind or status. COALESCE turns the NULL that SUM
// gives for no rows into 0. The business is checked on the customer row alone.
constexpr const char* reference_summary_sql =
    "SELECT c.*, (SELECT COALESCE(SUM(d.total - d.paid_total - d.credited_total), 0) FROM documents d "
    "WHERE d.customer_id = c.id AND d.kind = 'invoice' AND d.status NOT IN ('draft', 'void')) AS balance, "
    "(SELECT COALESCE(SUM(d.total), 0) FROM documents d WHERE d.customer_id = c.id AND d.kind = 'invoice' "
    "AND d.status NOT IN ('draft', 'void')) AS total_invoiced, "
    "(SELECT COALESCE(SUM(p.amount), 0) FROM payments p JOIN documents d ON d.id = p.document_id "
    "WHERE d.customer_id = c.id) AS total_paid FROM customers c WHERE c.id = ?1 AND c.business_id = ?2";

// Compares dumped JSON text, so the order of rows, the order of members and the form of each value
// must agree, not just the values.
TEST(Customers, ListAndSummaryAnswerAsOneSortedSelectWould) {
  TestApp t;
  const auto b = add_business(t);
  const auto other = add_business(t);
  // Names that tie under NOCASE, in an insertion order unlike their sort order, names that differ
  // beyond ASCII case, a NUL byte, a blob, and enough rows with long notes that SQLite's sorter
  // spills to temporary files: the tie order must still be the scan's.
  const char* names[] = {"ann", "Bob", "ANN", "\u00e9mile", "Ann", "\u00c9mile", "ann ", "_x", "Zed", "bob", "a"};
  // 4000 rows with 700 bytes each make about 2.8 million bytes of notes for the sorter to carry.
  const std::string notes(700, 'n');
  std::vector<std::int64_t> ids;
  {
    auto conn = t.app->state().db->lock();
    // One transaction for all the rows; otherwise SQLite would commit every insert by itself,
    // which is far slower on a file.
    ASSERT_TRUE(conn->execute_batch("BEGIN"));
    for (int i = 0; i < 4000; ++i) {
      ASSERT_TRUE(store::execute(*conn, "INSERT INTO customers (business_id, name, email, notes) VALUES (?1, ?2, ?3, ?4)",
                              {b, names[(i * 7) % std::size(names)], "c" + std::to_string(i) + "@x.test", notes}));
      ids.push_back(conn->last_insert_rowid());
    }
    // Reading this name as a C string would stop at the NUL and lose the b, so the length must
    // come from SQLite.
    ASSERT_TRUE(store::execute(*conn, "INSERT INTO customers (business_id, name) VALUES (?1, CAST('an' || char(0) || 'b' AS TEXT))", {b}));
    // SQLite keeps a blob as a blob even in a text column and sorts it after all text, whatever
    // its bytes are.
    ASSERT_TRUE(store::execute(*conn, "INSERT INTO customers (business_id, name) VALUES (?1, x'414e4e')", {b}));
    // Archived out of id order, with ties in the archive time as well.
    for (std::size_t i = 0; i < 60; ++i)
      ASSERT_TRUE(store::execute(*conn, "UPDATE customers SET archived_at = ?2 WHERE id = ?1",
                              {ids[i * 13], "2024-0" + std::to_string(1 + (60 - i) % 3) + "-01 00:00:00"}));
    ASSERT_TRUE(conn->execute_batch("COMMIT"));
  }
  const Doc docs[] = {{"invoice", "sent", 10000, 2500, 1000}, {"invoice", "draft", 5000}, {"invoice", "void", 7000, 100},
                      {"quote", "sent", 9000}, {"credit_note", "sent", 400, 0, 400}, {"invoice", "paid", 300, 300}};
  // i * 3 goes no higher than 1197, below the 4000 ids, so the 400 documents fall on 400 different
  // customers: ids[0], ids[3], ids[6] and so on, with the six shapes in turn.
  for (std::size_t i = 0; i < 400; ++i) add_document(t, b, ids[i * 3 % ids.size()], docs[i % std::size(docs)]);
  // Another business's document naming this business's customer counts: documents are chosen
  // by customer id alone.
  add_document(t, other, ids[0], {"invoice", "sent", 77});
  {
    auto conn = t.app->state().db->lock();
    // Gives total_paid rows to add up. The void invoices with 100 paid are included, as the
    // reference query counts them too.
    ASSERT_TRUE(store::execute(*conn, "INSERT INTO payments (business_id, document_id, date, amount) "
                                   "SELECT business_id, id, '2024-02-01', paid_total FROM documents WHERE paid_total > 0", {}));
  }

  struct Case { json search; bool archived; };
  const Case cases[] = {{nullptr, false}, {nullptr, true}, {"ann", false}, {"MILE", true}, {"c12%", false}};
  for (const auto& c : cases) {
    json args{{"business_id", b}, {"archived", c.archived}};
    // Without a search the key is left out altogether, which tests the default; the reference then
    // uses the pattern "%%", which matches any text.
    if (!c.search.is_null()) args["search"] = c.search;
    const std::string pattern = "%" + (c.search.is_null() ? std::string() : c.search.get<std::string>()) + "%";
    const auto want = db_rows(t, reference_list_sql, {b, pattern, c.archived});
    // Two empty lists would compare equal and prove nothing, so each case must find at least one
    // customer.
    ASSERT_FALSE(want.empty()) << args.dump();
    EXPECT_EQ(ok(t.call("list_customers", args)).dump(), want.dump()) << args.dump();
  }

  // ids[0] and ids[3] have documents, while ids[4] and ids[5] have none and must show sums of 0.
  for (std::int64_t id : {ids[0], ids[3], ids[4], ids[5]}) {
    auto detail = ok(t.call("get_customer", {{"business_id", b}, {"id", id}}));
    // The reference query returns only the customer's columns and the sums, so the two nested
    // lists are removed before comparing.
    detail.erase("documents");
    detail.erase("payments");
    EXPECT_EQ(detail.dump(), db_rows(t, reference_summary_sql, {id, b})[0].dump()) << id;
  }
}

TEST(Customers, ABalanceBeyondSixtyFourBitsFailsOnlyTheListsThatShowIt) {
  TestApp t;
  const auto b = add_business(t);
  const auto huge = save_customer(t, b, {{"name", "Huge"}});
  const auto small = save_customer(t, b, {{"name", "Small"}});
  add_document(t, b, huge, {"invoice", "sent", INT64_MAX});
  // INT64_MAX + 1 does not fit in 64 signed bits. SQLite's SUM reports an integer overflow here
  // instead of wrapping, and the list must fail with the same text.
  add_document(t, b, huge, {"invoice", "sent", 1});
  add_document(t, b, small, {"invoice", "sent", 5});
  EXPECT_EQ(err(t.call("list_customers", {{"business_id", b}})), "database error: integer overflow");
  // The search leaves Huge out, so its sum must not spoil the reply for Small.
  const auto only_small = ok(t.call("list_customers", {{"business_id", b}, {"search", "small"}}));
  ASSERT_EQ(only_small.size(), 1u);
  EXPECT_EQ(only_small[0]["balance"], 5);
}

TEST(Customers, IdsOfAnotherBusinessAreNotFound) {
  TestApp t;
  const auto mine = add_business(t);
  const auto other = add_business(t);
  const auto theirs = save_customer(t, other, {{"name", "Theirs"}});
  // With this document, a delete that looked for documents before checking the business would
  // answer with the message about documents instead of "not found".
  add_document(t, other, theirs, {"invoice", "sent", 100});

  EXPECT_EQ(err(t.call("save_customer", {{"business_id", mine}, {"id", theirs}, {"input", {{"name", "Mine now"}}}})),
            "not found");
  EXPECT_EQ(err(t.call("archive_customer", {{"business_id", mine}, {"id", theirs}, {"archived", true}})), "not found");
  EXPECT_EQ(err(t.call("delete_customer", {{"business_id", mine}, {"id", theirs}})), "not found");
  EXPECT_EQ(err(t.call("get_customer", {{"business_id", mine}, {"id", theirs}})), "not found");
  // An id that exists nowhere gets the same answer as one that belongs to another business.
  EXPECT_EQ(err(t.call("delete_customer", {{"business_id", mine}, {"id", 999999}})), "not found");
  // Shows that the refused update and archive changed nothing in the row.
  auto row = db_rows(t, "SELECT name, archived_at FROM customers WHERE id=?1", {theirs})[0];
  EXPECT_EQ(row["name"], "Theirs");
  EXPECT_TRUE(row["archived_at"].is_null());
}

TEST(Customers, DeleteRules) {
  TestApp t;
  const auto b = add_business(t);
  const auto with_quote = save_customer(t, b, {{"name", "Quoted"}});
  // Even a draft quote is enough to block the deletion.
  add_document(t, b, with_quote, {"quote", "draft", 100});
  EXPECT_EQ(err(t.call("delete_customer", {{"business_id", b}, {"id", with_quote}})),
            "This customer has documents. Archive them instead.");

  const auto with_profile = save_customer(t, b, {{"name", "Recurring"}});
  const auto free = save_customer(t, b, {{"name", "Free"}});
  {
    // The two references behave differently: a recurring profile makes the foreign key refuse the
    // deletion, while an expense lets it through and loses its customer.
    auto conn = t.app->state().db->lock();
    ASSERT_TRUE(store::execute(*conn,
                            "INSERT INTO recurring_profiles (business_id, customer_id, name, frequency, start_date, template) "
                            "VALUES (?1, ?2, 'Monthly', 'monthly', '2024-01-01', '{}')",
                            {b, with_profile}));
    ASSERT_TRUE(store::execute(*conn,
                            "INSERT INTO expenses (business_id, date, amount, currency, customer_id) "
                            "VALUES (?1, '2024-01-01', 100, 'USD', ?2)",
                            {b, free}));
  }
  EXPECT_EQ(err(t.call("delete_customer", {{"business_id", b}, {"id", with_profile}})),
            "database error: FOREIGN KEY constraint failed");
  EXPECT_EQ(ok(t.call("delete_customer", {{"business_id", b}, {"id", free}})), nullptr);
  EXPECT_TRUE(db_rows(t, "SELECT id FROM customers WHERE id=?1", {free}).empty());
  // The expense outlives its customer with customer_id set to NULL.
  EXPECT_TRUE(db_rows(t, "SELECT customer_id FROM expenses")[0]["customer_id"].is_null());
  // Quoted and Recurring are still there, since both of their deletions were refused.
  EXPECT_EQ(db_rows(t, "SELECT COUNT(*) AS n FROM customers WHERE business_id=?1", {b})[0]["n"], 2);
}

TEST(Customers, DetailListsTheNewestFiveThousandDocuments) {
  TestApp t;
  const auto b = add_business(t);
  const auto c = save_customer(t, b, {{"name", "Busy"}});
  {
    auto conn = t.app->state().db->lock();
    ASSERT_TRUE(conn->execute_batch("BEGIN"));
    // One document more than the 5000 that are listed. All share an issue date, so the higher id
    // comes first: D5000 leads, D1 is last, and D0, inserted first, is cut off.
    for (int i = 0; i < 5001; ++i)
      ASSERT_TRUE(store::execute(*conn,
                              "INSERT INTO documents (business_id, kind, number, status, customer_id, issue_date, currency) "
                              "VALUES (?1, 'invoice', ?2, 'draft', ?3, '2024-01-01', 'USD')",
                              {b, "D" + std::to_string(i), c}));
    ASSERT_TRUE(conn->execute_batch("COMMIT"));
  }
  auto docs = ok(t.call("get_customer", {{"business_id", b}, {"id", c}}))["documents"];
  ASSERT_EQ(docs.size(), 5000u);
  EXPECT_EQ(docs[0]["number"], "D5000");
  EXPECT_EQ(docs[4999]["number"], "D1");
}

}  // namespace
}  // namespace tally::app

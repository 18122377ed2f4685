// document_data over a document saved and read back by the data layer, so the builder and the
// read model agree on names and shapes (parsed tax snapshots, tax-id lists, stored totals).
#include <filesystem>
#include <random>

#include <gtest/gtest.h>

#include "tally/books/businesses.hpp"
#include "tally/books/customers.hpp"
#include "tally/books/document_read.hpp"
#include "tally/books/documents.hpp"
#include "tally/books/payments.hpp"
#include "tally/store/schema.hpp"
#include "tally/pdf/document_data.hpp"

namespace tally::pdf {
namespace {

using nlohmann::json;

// The caller has to name T, because a JSON literal does not tell which input record it stands for.
template <class T>
T read(const json& value) {
  auto record = records::read_record<T>(value);
  EXPECT_TRUE(record.has_value());
  return std::move(*record);
}

// Unwraps a data layer result. The error text is read only when the check fails, since the
// streamed part of EXPECT_TRUE is not evaluated on success.
template <class T>
T ok(std::expected<T, store::DbError> result) {
  EXPECT_TRUE(result.has_value()) << result.error().text();
  return std::move(*result);
}

// Builds a real database step by step, business, customer, document, payment, as each step needs
// ids from earlier ones. It then loads document and business as JSON and gives both to
// document_data.
TEST(DocumentDataReadModel, SavedInvoiceWithAPayment) {
  // The random suffix keeps test runs at the same time from sharing a database file.
  const auto folder = std::filesystem::temp_directory_path() / ("tallyvane-pdf-" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(folder);
  {
    // Opened in an inner scope so that the database is closed before the folder is removed; some
    // platforms refuse to delete an open file.
    auto conn = ok(store::Connection::open(folder / "tallyvane.db"));
    ASSERT_TRUE(store::migrate(conn));
    store::Db db(std::move(conn));

    // A GB business with the country's tax rates: VAT 20% (id 1), VAT 5% (id 2), VAT 0% (id 3).
    const auto biz = ok(books::insert_business(
        db,
        read<books::BusinessInput>({{"name", "Zivazudav Studio"}, {"country", "GB"}, {"currency", "GBP"}, {"locale", "en-GB"},
                                 {"payment_details", "Sort code 12-34-56"}}),
        true));
    const auto customer = ok(books::create_customer(
        db, biz,
        read<books::CustomerInput>({{"name", "Jana Novak"}, {"billing_city", "Berlin"}, {"billing_country", "DE"},
                                 {"language", "de"}, {"currency", "GBP"}})));
    // The input has no number, line amounts or totals; those checked below come from saving.
    // Quantities and prices are decimal text.
    const auto id = ok(books::save_document(
        db, biz, std::nullopt,
        read<books::DocumentInput>({{"kind", "invoice"},
                                 {"customer_id", customer},
                                 {"status", "sent"},
                                 {"issue_date", "2026-03-04"},
                                 {"due_date", "2026-04-03"},
                                 {"currency", "GBP"},
                                 {"language", "de"},
                                 {"lines", json::array({json{{"name", "Design"}, {"quantity", "1.5"}, {"unit_price", "100"},
                                                             {"tax_ids", {"1"}}},
                                                        json{{"name", "Print"}, {"quantity", "10"}, {"unit_price", "2.345"},
                                                             {"unit", "Stk"}, {"tax_ids", {"2"}},
                                                             {"discount", {{"kind", "percent"}, {"value", "10"}}}}})}})));
    // Payment amounts are whole minor units, so 5000 is £50.00. It is added before the document is
    // loaded, so that the stored paid total includes it.
    ok(books::add_payment(db, biz, id, read<books::PaymentInput>({{"date", "2026-03-10"}, {"amount", 5000}})));

    const json document = ok(books::load_document_locked(db, biz, id));
    const json business = ok(books::load_business(db, biz));
    auto data = document_data(document, business, default_theme_config());
    ASSERT_TRUE(data.has_value());

    const TemplateData& d = *data;
    EXPECT_EQ(d.title, "Rechnung");
    EXPECT_EQ(d.number, "INV-0001");
    EXPECT_TRUE(d.show.tax_col);  // two different tax sets
    EXPECT_TRUE(d.show.discount_col);
    ASSERT_EQ(d.lines.size(), 2u);
    // The tax's name already contains its rate, so the label does not repeat it in brackets.
    EXPECT_EQ(d.lines[0].tax, "VAT 20%");
    EXPECT_EQ(d.lines[1].tax, "VAT 5%");
    // The unit price keeps its third decimal; it is not rounded to pence.
    EXPECT_EQ(d.lines[1].price, "£2.345");
    EXPECT_EQ(d.lines[1].discount, "10%");
    EXPECT_EQ(d.lines[1].amount, "£21.11");  // 23.45 less 10%, stored by the calculation
    // Values alone are compared, as the labels are German here: subtotal, two taxes, total,
    // payment, balance. 171.11 + 30.00 + 1.06 = 202.17, less 50.00 = 152.17.
    std::vector<std::string> totals;
    for (const TotalsRow& row : d.totals) totals.push_back(row.value);
    // 150.00 + 21.11; VAT 30.00 and 1.06 (21.11 × 5% = 1.0555); paid 50.00.
    EXPECT_EQ(totals, (std::vector<std::string>{"£171.11", "£30.00", "£1.06", "£202.17", "−£50.00", "£152.17"}));
    // The country name is in English although the document's labels are German.
    EXPECT_EQ(d.customer.lines, (std::vector<std::string>{"Berlin", "Germany"}));
    ASSERT_TRUE(d.payment.has_value());
    EXPECT_EQ(d.payment->text, "Sort code 12-34-56");
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace tally::pdf

// The sample invoice, quote, credit note and statement of the design preview. The figures are
// fixed and agree with the lines; no calculation runs on them.
#include "tally/pdf/sample_data.hpp"

#include <vector>

#include "tally/books/document_input.hpp"
#include "tally/core/statement.hpp"
#include "tally/pdf/document_data.hpp"
#include "tally/pdf/statement_template_data.hpp"

namespace tally::pdf {
namespace {

using nlohmann::json;

// The one customer row for every kind of sample: documents and statements both embed it. The
// language asked for is stored on the customer too, so the record and its customer agree. Billing
// and shipping addresses are both in GB, so whether a country line is printed depends on the
// business's own country.
json sample_customer(std::string_view language) {
  return json{
      {"name", "Eleanor Whitcombe"},
      {"company", "Analytical Engines Co."},
      {"email", "eleanor.whitcombe@example.com"},
      {"billing_line1", "221B Baker Street"},
      {"billing_city", "London"},
      {"billing_postal_code", "NW1 6XE"},
      {"billing_country", "GB"},
      {"tax_id", "GB 987 6543 21"},
      {"language", language},
      {"shipping_line1", "Unit 4, Docklands Park"},
      {"shipping_city", "Manchester"},
      {"shipping_postal_code", "M1 1AA"},
      {"shipping_country", "GB"},
  };
}

// Builds the stored-record form of a document, which document_data then turns into template data.
// Every kind shares the same lines, taxes and totals; only the number, the paid amount, the status
// and the credited invoice depend on the kind.
json sample_document(std::string_view language, std::string_view kind) {
  // Quantities and unit prices are decimal text in pounds, amounts are integer pence: 6 x "350" is
  // 210000 and 250 x "1.2" is 30000. The last argument is a tax id that has to match an "id" in
  // taxes_json below.
  json lines = json::array({
      sample_line("Brand identity design", "Logo suite, colour palette and typography guidelines", "1", "1800",
                  180000, "1"),
      sample_line("Website design", "Responsive design for 6 page templates", "6", "350", 210000, "1"),
      sample_line("Hosting (annual)", "", "1", "240", 21600, "1"),
      sample_line("Printed brochures", "A5, 250 copies", "250", "1.2", 30000, "2"),
  });
  // 240.00 less 10% gives the 216.00 above.
  lines[2]["discount_kind"] = "percent";
  lines[2]["discount_value"] = "10";

  // Lines 1 to 3 make up the 20% base, line 4 the 5% base.
  constexpr std::int64_t subtotal = 441600;
  // 180000 + 210000 + 21600 = 411600, and 20% of that is exactly 82320, so the integer division
  // loses nothing. A changed line amount has to be carried into these constants by hand.
  constexpr std::int64_t base_20 = 411600, vat_20 = base_20 * 20 / 100;
  constexpr std::int64_t base_5 = 30000, vat_5 = 1500;
  // 82320 + 1500 = 83820, which makes the total 441600 + 83820 = 525420. An invoice with 200000
  // paid therefore leaves 325420 due.
  constexpr std::int64_t tax_total = vat_20 + vat_5;
  // The kind's text goes into the data as given; one the books do not know is shown as a sent
  // document numbered as an invoice.
  const auto known = records::enum_from_text<books::DocumentKind>(kind);
  // A kind the books do not know equals neither enumerator, so both flags stay false and the
  // record gets no payment, the status "sent" and no credited invoice.
  const bool invoice = known == books::DocumentKind::invoice;
  const bool credit_note = known == books::DocumentKind::credit_note;

  // discount_total is 0 although one line is discounted, because the 10% is already inside that
  // line's amount and would otherwise be counted twice.
  return json{
      {"kind", kind},
      {"number", credit_note ? "CN-0004" : known == books::DocumentKind::quote ? "QUO-0012" : "INV-0048"},
      {"language", language},
      {"currency", "GBP"},
      {"issue_date", "2026-03-04"},
      {"due_date", "2026-04-03"},
      {"valid_until", "2026-04-03"},
      {"reference", "PO-7781"},
      {"price_mode", "exclusive"},
      {"customer", sample_customer(language)},
      {"taxes_json", json::array({json{{"id", "1"}, {"name", "VAT 20%"}, {"rate", "20"}},
                                  json{{"id", "2"}, {"name", "VAT 5%"}, {"rate", "5"}}})},
      {"lines", std::move(lines)},
      {"subtotal", subtotal},
      {"discount_total", 0},
      {"breakdown_json", json::array({json{{"name", "VAT 20%"}, {"rate", "20"}, {"base", base_20}, {"amount", vat_20}},
                                      json{{"name", "VAT 5%"}, {"rate", "5"}, {"base", base_5}, {"amount", vat_5}}})},
      {"tax_total", tax_total},
      {"total", subtotal + tax_total},
      {"paid_total", invoice ? 200000 : 0},
      {"credited_total", 0},
      {"notes", "Thank you for choosing Zivazudav Studio. Please include the invoice number with your payment."},
      {"terms",
       "Payment due within 30 days. Late payments may incur interest under the Late Payment of Commercial Debts Act."},
      {"display_status", invoice ? "partial" : "sent"},
      {"credit_for", credit_note ? json{{"number", "INV-0040"}} : json(nullptr)},
  };
}

// Fills the fields as given, without checking that the day exists, so callers must pass real
// calendar dates.
core::CivilDate date(int year, unsigned month, unsigned day) {
  return core::CivilDate{.year = year, .month = month, .day = day};
}

// Each entry holds date, kind, reference, description, debit and credit, the last two in pence.
// The description depends on the kind: an invoice carries its due date as ISO text, a payment
// "<invoice number>|<method>". The balance runs 180000, 0, 252000, 240000, 140000.
std::vector<core::StatementEntry> sample_statement_entries() {
  return {
      {date(2026, 1, 5), core::StatementKind::invoice, "INV-0041", "2026-02-04", 180000, 0},
      {date(2026, 2, 2), core::StatementKind::payment, "BACS 8812", "INV-0041|bank_transfer", 0, 180000},
      {date(2026, 2, 10), core::StatementKind::invoice, "INV-0047", "2026-03-12", 252000, 0},
      {date(2026, 2, 20), core::StatementKind::credit_note, "CN-0003", "", 0, 12000},
      {date(2026, 3, 1), core::StatementKind::payment, "BACS 9120", "INV-0047|bank_transfer", 0, 100000},
  };
}

}  // namespace

// Stores the values as they are, without checking the amount against quantity and price. The
// single tax id is wrapped in an array because a line holds a list of them.
json sample_line(std::string_view name, std::string_view description, std::string_view quantity,
                 std::string_view unit_price, std::int64_t amount, std::string_view tax_id) {
  return json{{"name", name},   {"description", description},       {"quantity", quantity},
              {"unit_price", unit_price}, {"amount", amount}, {"tax_ids", json::array({tax_id})}};
}

// Only the exact text "statement" leads to a statement; the comparison is case-sensitive, so
// "Statement" is built as a document.
[[nodiscard]] std::expected<TemplateData, core::CalcError> build_sample_data(const json& business, std::string_view language,
                                                               std::string_view kind, const ThemeConfig& config) {
  if (kind != "statement") return document_data(sample_document(language, kind), business, config);

  // The period has to enclose the sample entries: one dated before 1 January would move into the
  // opening balance, which is zero here.
  auto statement = core::build_statement(sample_statement_entries(), date(2026, 1, 1), date(2026, 3, 31));
  if (!statement) return std::unexpected(statement.error());
  const StatementDocument document{
      .currency = "GBP",
      .statement = std::move(*statement),
      .language = std::string(language),
      .customer = sample_customer(language),
  };
  // This overload takes the current local date, so the statement's "Date" row changes from day to
  // day while its other figures stay fixed.
  return statement_template_data(document, business, config);
}

}  // namespace tally::pdf

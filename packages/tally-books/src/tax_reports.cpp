// The two reports that separate tax from sales: the tax summary and profit and loss. Both count
// finalised invoices and subtract finalised credit notes issued in the period.
#include <cstdint>
#include <map>
#include <string>
#include <tuple>

#include "report_columns.hpp"
#include "tax_breakdown_reader.hpp"
#include "tally/books/document_input.hpp"
#include "tally/books/reports.hpp"

namespace tally::books {

using namespace tally::store;
using namespace tally::books::report_columns;

namespace {

// Sums for one combination of currency, tax name and rate, in minor units, with credit notes
// subtracted.
struct TaxFigures {
  std::int64_t taxable = 0;
  std::int64_t tax = 0;
};
// Sums for one currency. Credit notes lower the three amounts but raise the document count: an
// invoice of 120 with 20 tax and a credit note of 60 with 10 tax give net 50, tax 10, gross 60 and
// 2 documents.
struct CurrencyTotals {
  std::int64_t net = 0;
  std::int64_t tax = 0;
  std::int64_t gross = 0;
  std::int64_t documents = 0;
};

}  // namespace

// Makes one pass over the period's documents, adding each to its currency's totals and each entry
// of its stored breakdown to a tax row. The totals come from the document's own columns, not from
// the breakdown, so the two are not forced to agree. Any overflow fails the whole report.
[[nodiscard]] std::expected<nlohmann::json, DbError> tax_summary_report(Db& db, std::int64_t business_id, const std::string& from,
                                                          const std::string& to) {
  // The rate is part of the key as text, so "20" and "20.0" form separate rows. The map's order is
  // also the order of the output: currency, then name, then rate.
  std::map<std::tuple<std::string, std::string, std::string>, TaxFigures, std::less<>> rows;
  std::map<std::string, CurrencyTotals, std::less<>> totals;
  BreakdownReader breakdown;
  // Subtotal and discount total are read with the rest of the row but take no part.
  auto read = [&](const Row& h) -> std::expected<void, DbError> {
    const auto kind = column_text(h, 0);
    // Only a credit note counts negatively; any other kind, or a missing one, counts as positive.
    const int sign = kind && records::enum_from_text<DocumentKind>(*kind) == DocumentKind::credit_note ? -1 : 1;
    const std::string currency(column_text(h, 1).value_or(""));
    const std::int64_t tax_total = column_int_or_zero(h, 4);
    const std::int64_t total = column_int_or_zero(h, 5);
    std::int64_t net;
    if (__builtin_sub_overflow(total, tax_total, &net)) return std::unexpected(overflow());
    CurrencyTotals& t = totals[currency];
    if (!add_signed(t.net, net, sign) || !add_signed(t.tax, tax_total, sign) || !add_signed(t.gross, total, sign) ||
        !add(t.documents, 1))
      return std::unexpected(overflow());

    const auto text = column_text(h, 6);
    // Without a breakdown text the document has already been counted in its totals and adds no tax
    // rows.
    if (!text) return {};
    // The entries live in the reader and last until its next read, so they are used up within this
    // callback.
    const auto entries = breakdown.read(*text);
    if (!entries) return {};  // not an array: the document counts in its totals only
    for (const BreakdownEntry& entry : *entries) {
      // Looks up with references, which the map's transparent comparison allows; the strings are
      // copied only when a new row is needed.
      auto it = rows.find(std::tie(currency, entry.name, entry.rate));
      if (it == rows.end()) it = rows.emplace(std::tuple(currency, entry.name, entry.rate), TaxFigures{}).first;
      TaxFigures& f = it->second;
      if (!add_signed(f.taxable, entry.base, sign) || !add_signed(f.tax, entry.amount, sign))
        return std::unexpected(overflow());
    }
    return {};
  };
  // The lock is a temporary that lasts until the query has run through, so the reply is built
  // after it is released. Both dates of the period are included.
  if (auto r = each_row(*db.lock(),
                        "SELECT kind, currency, subtotal, discount_total, tax_total, total, breakdown_json "
                        "FROM documents d WHERE business_id=?1 AND kind IN ('invoice','credit_note') "
                        "AND d.status NOT IN ('draft','void') AND issue_date BETWEEN ?2 AND ?3",
                        {business_id, from, to}, read);
      !r)
    return std::unexpected(r.error());
  nlohmann::json out{{"from", from}, {"to", to}, {"rows", nlohmann::json::array()}, {"totals", nlohmann::json::array()}};
  for (const auto& [key, f] : rows) {
    const auto& [currency, name, rate] = key;
    out["rows"].push_back({{"currency", currency}, {"name", name}, {"rate", rate}, {"taxable", f.taxable}, {"tax", f.tax}});
  }
  for (const auto& [currency, t] : totals)
    out["totals"].push_back(
        {{"currency", currency}, {"net", t.net}, {"tax", t.tax}, {"gross", t.gross}, {"documents", t.documents}});
  return out;
}

// Adds three grouped sums, for invoices, credit notes and expenses, into one map by currency. A
// currency found in only one of them still gets a row, with 0 for the rest.
[[nodiscard]] std::expected<nlohmann::json, DbError> profit_loss_report(Db& db, std::int64_t business_id, const std::string& from,
                                                          const std::string& to) {
  struct Figures {
    std::int64_t income = 0;
    std::int64_t expenses = 0;
  };
  std::map<std::string, Figures> by_currency;
  // One hold of the lock for the three statements, so that no change lands between them.
  auto conn = db.lock();
  // Runs one grouped query of currency and sum, and adds each sum to the member that figure points
  // to. The sign lets credit notes reduce income: invoices of 500 and credit notes of 80 leave
  // 420.
  const auto add_rows = [&](std::string_view sql, std::int64_t Figures::*figure, int sign) -> std::expected<void, DbError> {
    return each_row(*conn, sql, {business_id, from, to}, [&](const Row& h) -> std::expected<void, DbError> {
      auto sum = column_amount(h, 1);
      if (!sum) return std::unexpected(sum.error());
      Figures& f = by_currency[std::string(column_text(h, 0).value_or(""))];
      if (!add_signed(f.*figure, *sum, sign)) return std::unexpected(overflow());
      return {};
    });
  };
  if (auto r = add_rows("SELECT currency, SUM(total - tax_total) FROM documents d WHERE business_id=?1 "
                        "AND kind='invoice' AND d.status NOT IN ('draft','void') AND issue_date BETWEEN ?2 AND ?3 "
                        "GROUP BY 1",
                        &Figures::income, 1);
      !r)
    return std::unexpected(r.error());
  if (auto r = add_rows("SELECT currency, SUM(total - tax_total) FROM documents d WHERE business_id=?1 "
                        "AND kind='credit_note' AND d.status NOT IN ('draft','void') AND issue_date BETWEEN ?2 AND ?3 "
                        "GROUP BY 1",
                        &Figures::income, -1);
      !r)
    return std::unexpected(r.error());
  // Expenses count without their tax, as sales do, so profit compares net with net.
  if (auto r = add_rows("SELECT currency, SUM(amount - tax_amount) FROM expenses WHERE business_id=?1 "
                        "AND date BETWEEN ?2 AND ?3 GROUP BY 1",
                        &Figures::expenses, 1);
      !r)
    return std::unexpected(r.error());

  nlohmann::json out = nlohmann::json::array();
  for (const auto& [currency, f] : by_currency) {
    // May be negative: income 420 and expenses 600 give -180. The subtraction is checked because
    // two amounts in range can differ by more than 64 bits hold.
    std::int64_t profit;
    if (__builtin_sub_overflow(f.income, f.expenses, &profit)) return std::unexpected(overflow());
    out.push_back({{"currency", currency}, {"income", f.income}, {"expenses", f.expenses}, {"profit", profit}});
  }
  return out;
}

}  // namespace tally::books

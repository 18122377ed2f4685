// The report command's dispatch and the aging, sales, expense and payment reports.
#include "tally/books/reports.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <tuple>
#include <vector>

#include "report_columns.hpp"
#include "tally/books/payments.hpp"
#include "tally/books/today.hpp"
#include "tally/core/money.hpp"
#include "tally/store/query.hpp"

namespace tally::books {

using namespace tally::store;
using namespace tally::books::report_columns;

namespace {

// Row objects whose money members SQLite computed: a REAL among them is an overflow of
// integer arithmetic (SUM itself already fails on one).
[[nodiscard]] std::expected<nlohmann::json, DbError> whole_amounts(std::expected<nlohmann::json, DbError> rows,
                                                     std::initializer_list<std::string_view> keys) {
  // A failed query passes through untouched, so callers can wrap query_json_rows directly and
  // still see its own error.
  if (!rows) return rows;
  for (const auto& row : *rows)
    for (std::string_view key : keys)
      if (auto it = row.find(key); it != row.end() && it->is_number_float()) return std::unexpected(overflow());
  return rows;
}

}  // namespace

// SQL picks the open invoices and works out each balance; the loop here sorts them into age
// buckets as of `today`. Drafts, voided invoices and those with nothing left to pay (a balance of
// zero or less) are left out by the query.
[[nodiscard]] std::expected<nlohmann::json, DbError> aging_report(Db& db, std::int64_t business_id, core::CivilDate today) {
  struct Buckets {
    std::array<std::int64_t, 5> amounts{};  // current, d1_30, d31_60, d61_90, d90_plus
    std::int64_t total = 0;
  };
  // The key order is also the output order: customer name by bytes, then id, then currency. The id
  // keeps two customers of the same name apart, and the currency keeps amounts in different
  // currencies from being summed.
  std::map<std::tuple<std::string, std::int64_t, std::string>, Buckets> groups;
  auto read = [&](const Row& h) -> std::expected<void, DbError> {
    auto balance = column_amount(h, 4);
    if (!balance) return std::unexpected(balance.error());
    // An invoice with no due date, or one that does not parse, stays in bucket 0 and counts as
    // current.
    std::size_t bucket = 0;
    if (auto due = column_text(h, 3)) {
      if (auto due_date = core::CivilDate::parse(*due)) {
        const std::int64_t days = core::days_between(*due_date, today);
        // Days past due, with each upper bound included: due today gives 0 and is current, 30 days
        // late is d1_30, 31 is d31_60, 90 is d61_90 and 91 is d90_plus.
        bucket = days <= 0 ? 0 : days <= 30 ? 1 : days <= 60 ? 2 : days <= 90 ? 3 : 4;
      }
    }
    // The first invoice of a group creates its Buckets with all amounts at zero.
    Buckets& g = groups[{std::string(column_text(h, 1).value_or("")), column_int_or_zero(h, 0),
                         std::string(column_text(h, 2).value_or(""))}];
    // A failed add abandons the whole report, so it does not matter that the bucket may already be
    // updated while the total is not.
    if (!add(g.amounts[bucket], *balance) || !add(g.total, *balance)) return std::unexpected(overflow());
    return {};
  };
  // The handle from db.lock() is a temporary that lives until each_row returns, so it covers the
  // whole read and is gone before the JSON is built.
  if (auto r = each_row(*db.lock(),
                        "SELECT d.customer_id, c.name AS customer_name, d.currency, d.due_date, "
                        "d.total-d.paid_total-d.credited_total AS balance FROM documents d "
                        "JOIN customers c ON c.id=d.customer_id WHERE d.business_id=?1 AND d.kind='invoice' "
                        "AND d.status NOT IN ('draft','void') AND d.total-d.paid_total-d.credited_total > 0",
                        {business_id}, read);
      !r)
    return std::unexpected(r.error());
  // The order must match the bucket indexes chosen in `read`, since amounts[i] is written under
  // bucket_keys[i].
  static constexpr std::array<const char*, 5> bucket_keys{"current", "d1_30", "d31_60", "d61_90", "d90_plus"};
  nlohmann::json out = nlohmann::json::array();
  for (const auto& [key, g] : groups) {
    const auto& [name, customer_id, currency] = key;
    nlohmann::json row{{"customer_id", customer_id}, {"customer_name", name}, {"currency", currency},
                       {"total", g.total}};
    for (std::size_t i = 0; i < bucket_keys.size(); ++i) row[bucket_keys[i]] = g.amounts[i];
    out.push_back(std::move(row));
  }
  return out;
}

// SQL does all the grouping: a customer invoiced in two currencies gets two rows. Both dates are
// inclusive. Rows are ranked by the bare total, whatever the currency. The net is a subtraction
// inside SUM, which is where a REAL can arise, hence whole_amounts.
[[nodiscard]] std::expected<nlohmann::json, DbError> sales_by_customer_report(Db& db, std::int64_t business_id,
                                                                const std::string& from, const std::string& to) {
  auto conn = db.lock();
  return whole_amounts(
      query_json_rows(*conn,
                      "SELECT c.id AS customer_id, c.name AS customer_name, d.currency, COUNT(*) AS invoices, "
                      "SUM(d.total - d.tax_total) AS net, SUM(d.tax_total) AS tax, SUM(d.total) AS total, "
                      "SUM(d.paid_total) AS paid FROM documents d JOIN customers c ON c.id=d.customer_id "
                      "WHERE d.business_id=?1 AND d.kind='invoice' AND d.status NOT IN ('draft','void') "
                      "AND d.issue_date BETWEEN ?2 AND ?3 GROUP BY c.id, d.currency ORDER BY total DESC",
                      {business_id, from, to}),
      {"net", "tax", "total", "paid"});
}

std::string quantity_text(const core::Decimal& value) {
  std::string text = value.to_string();
  // Zeros are dropped only after a decimal point: "2.500" becomes "2.5" and "3.00" becomes "3",
  // while "100" has no point and keeps its zeros. The point itself stops the loop.
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  // A negative value that shows only zeros, such as "-0.00", has been cut to "-0" by now.
  return text == "-0" ? "0" : text;
}

namespace {

// Lines are grouped by (name, currency) compared as bytes. The key is looked up by views into
// the statement's row, so that a line of a known item allocates nothing.
struct ItemKey {
  std::string name;
  std::string currency;
};
struct ItemKeyView {
  std::string_view name;
  std::string_view currency;
};
// is_transparent lets find() take an ItemKeyView without building an ItemKey. Every overload must
// order by name and then currency, or a lookup could miss a key that is present.
struct ItemKeyLess {
  using is_transparent = void;
  template <class A, class B>
  bool operator()(const A& a, const B& b) const {
    return std::tie(a.name, a.currency) < std::tie(b.name, b.currency);
  }
  bool operator()(const ItemKey& a, const ItemKeyView& b) const {
    return std::pair<std::string_view, std::string_view>(a.name, a.currency) < std::pair(b.name, b.currency);
  }
  bool operator()(const ItemKeyView& a, const ItemKey& b) const {
    return std::pair(a.name, a.currency) < std::pair<std::string_view, std::string_view>(b.name, b.currency);
  }
};
struct ItemGroup {
  core::DecimalSum quantity;
  std::int64_t amount = 0;
  std::int64_t lines = 0;
};

}  // namespace

// Reads each invoice line and sums it in code, then orders the groups by amount, largest first.
[[nodiscard]] std::expected<nlohmann::json, DbError> sales_by_item_report(Db& db, std::int64_t business_id, const std::string& from,
                                                            const std::string& to) {
  std::map<ItemKey, ItemGroup, ItemKeyLess> groups;
  auto read = [&](const Row& h) -> std::expected<void, DbError> {
    // These views are good only while the current row is, so a new group copies them into an
    // ItemKey.
    const ItemKeyView key{column_text(h, 0).value_or(""), column_text(h, 1).value_or("")};
    auto it = groups.find(key);
    if (it == groups.end()) it = groups.emplace(ItemKey{std::string(key.name), std::string(key.currency)}, ItemGroup{}).first;
    ItemGroup& g = it->second;
    // A NULL quantity counts as 0. Whether the sum can be shown is asked only at the end, through
    // value().
    g.quantity.add(core::parse_decimal_lenient(column_text(h, 2).value_or("0")));
    if (!add(g.amount, column_int_or_zero(h, 3))) return std::unexpected(overflow());
    ++g.lines;
    return {};
  };
  // Lines with an empty or NULL name share one "(no name)" group per currency.
  if (auto r = each_row(*db.lock(),
                        "SELECT COALESCE(NULLIF(l.name,''), '(no name)') AS name, d.currency, l.quantity, l.amount "
                        "FROM document_lines l JOIN documents d ON d.id=l.document_id WHERE d.business_id=?1 "
                        "AND d.kind='invoice' AND d.status NOT IN ('draft','void') AND d.issue_date BETWEEN ?2 AND ?3",
                        {business_id, from, to}, read);
      !r)
    return std::unexpected(r.error());

  // Points into `groups`, whose nodes stay in place; the map must outlive `order` and not lose
  // entries meanwhile.
  struct Row {
    const ItemKey* key;
    const ItemGroup* group;
  };
  std::vector<Row> order;
  order.reserve(groups.size());
  for (const auto& [key, group] : groups) order.push_back({&key, &group});
  // Being stable, the sort leaves equal amounts in the map's order, by name and then currency.
  std::stable_sort(order.begin(), order.end(), [](const Row& a, const Row& b) { return a.group->amount > b.group->amount; });

  nlohmann::json out = nlohmann::json::array();
  for (const Row& r : order) {
    auto quantity = r.group->quantity.value();
    if (!quantity) return std::unexpected(DbError::message("A quantity total is too large to show"));
    out.push_back({{"name", r.key->name},
                   {"currency", r.key->currency},
                   {"quantity", quantity_text(*quantity)},
                   {"amount", r.group->amount},
                   {"lines", r.group->lines}});
  }
  return out;
}

// Grouping is by the shown name, so categories that share a name merge. The sums take plain
// columns, so an integer overflow fails inside SUM and whole_amounts is not needed.
[[nodiscard]] std::expected<nlohmann::json, DbError> expenses_by_category_report(Db& db, std::int64_t business_id,
                                                                   const std::string& from, const std::string& to) {
  auto conn = db.lock();
  // A category of another business never names this one's expenses: they count as uncategorised.
  return query_json_rows(*conn,
                         "SELECT COALESCE(c.name, 'Uncategorised') AS category, e.currency, COUNT(*) AS count, "
                         "SUM(e.amount) AS amount, SUM(e.tax_amount) AS tax FROM expenses e "
                         "LEFT JOIN expense_categories c ON c.id=e.category_id AND c.business_id=e.business_id "
                         "WHERE e.business_id=?1 AND e.date BETWEEN ?2 AND ?3 GROUP BY 1, 2 ORDER BY amount DESC",
                         {business_id, from, to});
}

[[nodiscard]] std::expected<ReportValue, DbError> report(Db& db, std::int64_t business_id, std::string_view kind,
                                              const std::string& from, const std::string& to) {
  if (kind == "tax_summary") return tax_summary_report(db, business_id, from, to);
  if (kind == "profit_loss") return profit_loss_report(db, business_id, from, to);
  // Aging describes the present day, so `from` and `to` are ignored for this kind.
  if (kind == "aging") return aging_report(db, business_id, today());
  if (kind == "sales_by_customer") return sales_by_customer_report(db, business_id, from, to);
  if (kind == "sales_by_item") return sales_by_item_report(db, business_id, from, to);
  if (kind == "expenses_by_category") return expenses_by_category_report(db, business_id, from, to);
  if (kind == "payments") return query_payments_text(db, business_id, from, to, std::nullopt);
  // Kinds match exactly, case included; any other text is an error, not an empty report.
  return std::unexpected(DbError::message("Unknown report"));
}

}  // namespace tally::books

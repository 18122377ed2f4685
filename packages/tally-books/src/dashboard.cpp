// The dashboard figures.
//
// Every figure is the sum or count the dashboard describes, but they are gathered in few passes:
// one over the business's documents (the money owed and overdue, the counts, the currencies, the
// invoiced amounts and the year's best customers), one over the payments and one over the
// expenses from the series start. A statement per figure would read the documents table seven
// times, and on a business with years of invoices each of those reads costs more than the whole
// dashboard may take.
#include "tally/books/dashboard.hpp"

#include <algorithm>
#include <cstdio>
#include <map>
#include <span>
#include <unordered_map>
#include <vector>

#include "report_columns.hpp"
#include "tally/books/businesses.hpp"
#include "tally/books/document_read.hpp"
#include "tally/books/recurring.hpp"
#include "tally/books/today.hpp"
#include "tally/store/query.hpp"
#include "tally/store/row.hpp"
#include "tally/store/sql_values.hpp"

namespace tally::books {

using namespace tally::store;
using namespace tally::books::report_columns;

namespace {

constexpr std::size_t recent_count = 8;
constexpr std::size_t overdue_list_count = 8;
constexpr std::size_t upcoming_count = 5;
constexpr std::size_t top_customer_count = 5;
constexpr int series_months = 12;

std::string month_label(core::CivilDate d) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02u", d.year, d.month);
  return buf;
}

// SQLite's substr(text, 1, 7): the first seven characters (not bytes) of a date text.
std::string_view month_of(std::string_view date) {
  std::size_t i = 0;
  for (int chars = 0; i < date.size() && chars < 7; ++chars) {
    ++i;
    while (i < date.size() && (static_cast<unsigned char>(date[i]) & 0xC0) == 0x80) ++i;
  }
  return date.substr(0, i);
}

struct MonthFigures {
  std::int64_t invoiced = 0;
  std::int64_t received = 0;
  std::int64_t expenses = 0;
};
using Series = std::map<std::string, MonthFigures, std::less<>>;

// The day texts the figures start from, compared with stored dates as texts.
struct Days {
  std::string today;
  std::string month_start;
  std::string year_start;
  std::string series_start;  // never after year_start
};

// Adds `amount` to its series month, when the date has one (a month after today's has none).
[[nodiscard]] std::expected<void, DbError> add_to_month(Series& series, std::string_view date, std::int64_t MonthFigures::*figure,
                                          std::int64_t amount) {
  if (auto slot = series.find(month_of(date)); slot != series.end())
    if (!add(slot->second.*figure, amount)) return std::unexpected(overflow());
  return {};
}

// Everything the dashboard takes from the documents table, in one pass over the business's
// documents; SQLite works out each row's conditions, the program adds them up.
[[nodiscard]] std::expected<void, DbError> add_document_figures(Connection& conn, std::int64_t business_id,
                                                  const std::string& currency, const Days& days, Series& series,
                                                  nlohmann::json& out) {
  enum { currency_col, final_invoice_col, balance_col, past_due_col, draft_col, open_quote_col, issue_col, total_col,
         customer_col };

  std::int64_t invoiced_month = 0, outstanding = 0, overdue = 0, overdue_count = 0, draft_count = 0, open_quotes = 0;
  std::vector<std::string> currencies;
  std::unordered_map<std::int64_t, std::int64_t> year_by_customer;
  auto scanned = each_row(
      conn,
      "SELECT currency, kind='invoice' AND d.status NOT IN ('draft','void'), total-paid_total-credited_total, "
      "due_date < ?2, status='draft', kind='quote' AND status='sent' AND (valid_until IS NULL OR valid_until >= ?2), "
      "issue_date, total, customer_id FROM documents d WHERE business_id=?1",
      {business_id, days.today}, [&](const Row& h) -> std::expected<void, DbError> {
    const auto code = column_text(h, currency_col);
    if (code && std::find(currencies.begin(), currencies.end(), *code) == currencies.end())
      currencies.emplace_back(*code);
    if (column_int_or_zero(h, draft_col) == 1) ++draft_count;
    if (column_int_or_zero(h, open_quote_col) == 1) ++open_quotes;
    if (column_int_or_zero(h, final_invoice_col) != 1) return {};

    const bool chosen = code == currency;
    auto balance = column_amount(h, balance_col);
    if (!balance) return std::unexpected(balance.error());
    if (chosen && !add(outstanding, *balance)) return std::unexpected(overflow());
    // An invoice without a due date is never overdue (NULL < today is not true).
    if (column_int_or_zero(h, past_due_col) == 1 && *balance > 0) {
      ++overdue_count;
      if (chosen && !add(overdue, *balance)) return std::unexpected(overflow());
    }

    const auto issued = column_text(h, issue_col);
    if (!chosen || !issued || *issued < days.series_start) return {};
    auto total = column_amount(h, total_col);
    if (!total) return std::unexpected(total.error());
    if (auto r = add_to_month(series, *issued, &MonthFigures::invoiced, *total); !r) return r;
    if (*issued >= days.month_start && !add(invoiced_month, *total)) return std::unexpected(overflow());
    if (*issued >= days.year_start && !add(year_by_customer[column_int_or_zero(h, customer_col)], *total))
      return std::unexpected(overflow());
    return {};
  });
  if (!scanned) return scanned;

  // The year's five best customers (ties by id, so that the answer does not change between
  // calls), with their names.
  std::vector<std::pair<std::int64_t, std::int64_t>> ranked(year_by_customer.begin(), year_by_customer.end());
  std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second > b.second : a.first < b.first;
  });
  nlohmann::json top = nlohmann::json::array();
  for (const auto& [customer_id, total] : ranked) {
    if (top.size() == top_customer_count) break;
    auto row = sql::first_row(conn, "SELECT id, name FROM customers WHERE id=?1", {customer_id});
    if (!row) return std::unexpected(row.error());
    if (!*row) continue;  // the invoice names no customer row: the join of the figure drops it
    (**row)["total"] = total;
    top.push_back(std::move(**row));
  }

  nlohmann::json codes = nlohmann::json::array();
  for (const auto& code : currencies) codes.push_back(to_valid_utf8(code));
  out["currencies"] = std::move(codes);
  out["invoiced_month"] = invoiced_month;
  out["outstanding"] = outstanding;
  out["overdue"] = overdue;
  out["overdue_count"] = overdue_count;
  out["draft_count"] = draft_count;
  out["open_quotes"] = open_quotes;
  out["top_customers"] = std::move(top);
  return {};
}

// One amount of the chosen currency summed per day from the series start by a grouped
// statement: each day's sum goes to its series month and to every total whose first day it
// reaches.
struct DailyTotals {
  struct Bound {
    std::string_view from;
    std::int64_t* total;
  };
  std::string_view sql;
  std::int64_t MonthFigures::*figure;
  std::vector<Bound> bounds;
};

[[nodiscard]] std::expected<void, DbError> add_daily_totals(Connection& conn, const DailyTotals& daily,
                                              std::span<const Param> params, Series& series) {
  return each_row(conn, daily.sql, params, [&](const Row& h) -> std::expected<void, DbError> {
    auto sum = column_amount(h, 1);
    if (!sum) return std::unexpected(sum.error());
    const auto date = column_text(h, 0);
    if (!date) return {};  // NOT NULL columns: only text reaches here
    for (const auto& bound : daily.bounds)
      if (*date >= bound.from && !add(*bound.total, *sum)) return std::unexpected(overflow());
    return add_to_month(series, *date, daily.figure, *sum);
  });
}

}  // namespace

[[nodiscard]] std::expected<nlohmann::json, DbError> dashboard_figures(Db& db, std::int64_t business_id, const std::string& currency,
                                                         core::CivilDate today) {
  const core::CivilDate month_start{today.year, today.month, 1};
  // The calendar starts in year 0; a today inside its first year has no earlier months to show.
  const core::CivilDate series_start =
      month_start.add_months(-(series_months - 1)).value_or(core::CivilDate{core::CivilDate::min_year, 1, 1});
  const Days days{today.to_string(), month_start.to_string(), core::CivilDate{today.year, 1, 1}.to_string(),
                  series_start.to_string()};

  nlohmann::json out = nlohmann::json::object();
  out["currency"] = currency;
  {
    // One hold of the lock, so that the figures agree with each other.
    auto conn = db.lock();
    Series series;
    for (int i = 0; i < series_months; ++i)
      if (auto m = series_start.add_months(i)) series.emplace(month_label(*m), MonthFigures{});

    if (auto r = add_document_figures(*conn, business_id, currency, days, series, out); !r)
      return std::unexpected(r.error());

    std::int64_t received_month = 0, received_year = 0, expenses_month = 0;
    const DailyTotals daily[] = {
        {"SELECT p.date, SUM(p.amount) FROM payments p JOIN documents d ON d.id=p.document_id "
         "WHERE p.business_id=?1 AND d.currency=?2 AND p.date>=?3 GROUP BY p.date",
         &MonthFigures::received,
         {{days.month_start, &received_month}, {days.year_start, &received_year}}},
        {"SELECT date, SUM(amount) FROM expenses WHERE business_id=?1 AND currency=?2 AND date>=?3 GROUP BY date",
         &MonthFigures::expenses,
         {{days.month_start, &expenses_month}}},
    };
    const Param params[] = {business_id, currency, days.series_start};
    for (const auto& d : daily)
      if (auto r = add_daily_totals(*conn, d, params, series); !r) return std::unexpected(r.error());
    out["received_month"] = received_month;
    out["received_year"] = received_year;
    out["expenses_month"] = expenses_month;

    nlohmann::json monthly = nlohmann::json::array();
    for (const auto& [month, f] : series)
      monthly.push_back({{"month", month}, {"invoiced", f.invoiced}, {"received", f.received}, {"expenses", f.expenses}});
    out["monthly"] = std::move(monthly);
  }

  // The lists take the lock themselves, so they come after it is given back.
  ListFilter newest;
  newest.limit = static_cast<std::int64_t>(recent_count);
  auto recent = query_documents(db, business_id, newest);
  if (!recent) return std::unexpected(recent.error());
  out["recent"] = std::move(*recent);

  // The list filters on the display status before its limit, so the first eight it reads are the
  // newest eight overdue invoices: reading the 5,000 of its default limit would give the same.
  ListFilter overdue_invoices;
  overdue_invoices.kind = "invoice";
  overdue_invoices.status = "overdue";
  overdue_invoices.limit = static_cast<std::int64_t>(overdue_list_count);
  auto overdue = query_documents(db, business_id, overdue_invoices);
  if (!overdue) return std::unexpected(overdue.error());
  out["overdue_list"] = std::move(*overdue);
  return out;
}

std::optional<nlohmann::json> DashboardCache::find(const Key& key, const store::Connection::ContentVersion& version) {
  std::lock_guard lock(mutex_);
  if (version != version_) return std::nullopt;
  auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  it->second.asked = Clock::now();
  return it->second.dashboard;
}

bool DashboardCache::holds(const Key& key, const store::Connection::ContentVersion& version) {
  std::lock_guard lock(mutex_);
  return version == version_ && entries_.contains(key);
}

void DashboardCache::keep(Key key, const store::Connection::ContentVersion& version, nlohmann::json dashboard) {
  std::lock_guard lock(mutex_);
  if (version != version_ || entries_.size() >= capacity) entries_.clear();
  version_ = version;
  entries_.insert_or_assign(std::move(key), Entry{std::move(dashboard), Clock::now()});
}

std::vector<std::pair<DashboardCache::Key, DashboardCache::Clock::time_point>> DashboardCache::keys() {
  std::lock_guard lock(mutex_);
  std::vector<std::pair<Key, Clock::time_point>> out;
  for (const auto& [key, entry] : entries_) out.emplace_back(key, entry.asked);
  return out;
}

namespace {

// The whole dashboard of `business_id` in `currency` for `day`, on `db`.
[[nodiscard]] std::expected<nlohmann::json, DbError> compute_dashboard(Db& db, std::int64_t business_id,
                                                         const std::string& currency, core::CivilDate day) {
  auto out = dashboard_figures(db, business_id, currency, day);
  if (!out) return out;

  auto profiles = query_recurring_profiles(db, business_id);
  if (!profiles) return std::unexpected(profiles.error());
  nlohmann::json upcoming = nlohmann::json::array();
  for (auto& profile : *profiles) {
    if (upcoming.size() == upcoming_count) break;
    if (sql::as_i64(profile["active"]) == 1) upcoming.push_back(std::move(profile));
  }
  (*out)["recurring_upcoming"] = std::move(upcoming);
  return out;
}

}  // namespace

[[nodiscard]] std::expected<nlohmann::json, DbError> dashboard_of(Db& db, const DashboardCache::Key& key) {
  const auto& [business_id, currency, day_text] = key;
  const auto day = core::CivilDate::parse(day_text);
  if (!day) return std::unexpected(DbError::message("a kept dashboard names no day"));
  return compute_dashboard(db, business_id, currency, *day);
}

[[nodiscard]] std::expected<nlohmann::json, DbError> dashboard(Db& db, DashboardCache& cache, std::int64_t business_id,
                                                 const std::optional<std::string>& currency) {
  std::string chosen;
  if (currency) {
    chosen = *currency;
  } else {
    auto business = load_business(db, business_id);
    if (!business) return std::unexpected(business.error());
    chosen = sql::as_text(*business, "currency").value_or("USD");
  }

  // The version is read before anything is computed: a write that comes while the dashboard is
  // being computed makes the next call's version differ, so what it wrote is never missed.
  const core::CivilDate day = today();
  auto version = db.lock()->content_version();
  if (!version) return std::unexpected(version.error());
  DashboardCache::Key key{business_id, chosen, day.to_string()};
  if (auto kept = cache.find(key, *version)) return std::move(*kept);

  auto out = compute_dashboard(db, business_id, chosen, day);
  if (!out) return out;
  cache.keep(std::move(key), *version, *out);
  return out;
}

}  // namespace tally::books

// The dashboard's figures for one business and one currency: money received, invoiced, owed and
// overdue, counts across every currency, this month's expenses, a twelve-month series, the best
// customers of the year, the newest and the overdue documents, and the active recurring profiles.
// Nothing is written. A dashboard once computed is kept in memory and answered again while the
// database's content stays the same.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "tally/core/date.hpp"
#include "tally/store/db.hpp"
#include "tally/store/error.hpp"

namespace tally::books {

// The dashboard object without `recurring_upcoming`, for `today`. The money figures, the series,
// the top customers and the currencies come from one hold of the lock; the two document lists
// are read after it (the list takes the lock itself).
[[nodiscard]] std::expected<nlohmann::json, store::DbError> dashboard_figures(store::Db& db, std::int64_t business_id,
                                                                const std::string& currency, core::CivilDate today);

// Dashboards already computed, per business, currency and day, with the content version of the
// database they were computed on. The home screen asks again on every visit and after every
// change the page makes; at a hundred thousand documents computing one costs a hundred
// milliseconds or more, while an unchanged database gives the same answer. The version changes
// with every write, this process's own and any other's, so an entry is never answered for a
// database that has changed since.
class DashboardCache {
public:
  using Key = std::tuple<std::int64_t, std::string, std::string>;  // business, currency, day
  using Clock = std::chrono::steady_clock;

  // The dashboard kept for `key` when it was computed on `version`.
  std::optional<nlohmann::json> find(const Key& key, const store::Connection::ContentVersion& version);
  // Whether one for `key` computed on `version` is kept; unlike find, it is not counted as asked.
  bool holds(const Key& key, const store::Connection::ContentVersion& version);
  // Keeps `dashboard`, computed on `version`; entries of any other version are dropped.
  void keep(Key key, const store::Connection::ContentVersion& version, nlohmann::json dashboard);
  // The keys kept now, whatever their version, each with when it was last answered or kept:
  // what to compute again after a write.
  std::vector<std::pair<Key, Clock::time_point>> keys();

private:
  struct Entry {
    nlohmann::json dashboard;
    Clock::time_point asked;
  };
  static constexpr std::size_t capacity = 16;
  std::mutex mutex_;
  store::Connection::ContentVersion version_;
  std::map<Key, Entry> entries_;
};

// The whole dashboard for today(): the currency is `currency` when given (unchanged, even
// empty), else the business's own ("USD" when it has none; "not found" when there is no such
// business), and `recurring_upcoming` holds the first five active profiles by name. Answered from
// `cache` while the database is unchanged; a computed one is kept there.
[[nodiscard]] std::expected<nlohmann::json, store::DbError> dashboard(store::Db& db, DashboardCache& cache, std::int64_t business_id,
                                                        const std::optional<std::string>& currency);

// The dashboard of `key` (its business, currency and day) computed on `db`, as dashboard() computes
// it.
[[nodiscard]] std::expected<nlohmann::json, store::DbError> dashboard_of(store::Db& db, const DashboardCache::Key& key);

}  // namespace tally::books

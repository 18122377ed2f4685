// Reports already computed, answered again while the database's content is unchanged: the sales
// reports read every line or invoice of their period (a year at a hundred thousand invoices is
// hundreds of milliseconds of lines), and the reports screen asks for the same report again on
// every visit, period switch back and export.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "tally/books/reports.hpp"
#include "tally/store/connection.hpp"
#include "tally/store/db.hpp"
#include "tally/store/error.hpp"

namespace tally::books {

// A few report replies, as the JSON text the command sends, each with the content version of the
// database it was computed on. Any other version drops them all: the version changes with every
// write, this process's own, another connection's and a restore's copy. The least recently
// answered reply makes room when there are `max_entries` or their texts would pass `max_bytes`;
// a reply larger than that is not kept.
class ReportCache {
public:
  using Key = std::tuple<std::int64_t, std::string, std::string, std::string, std::string>;  // business, kind, from, to, day
  using Clock = std::chrono::steady_clock;

  static constexpr std::size_t max_entries = 8;
  static constexpr std::size_t max_bytes = 8u << 20;

  // The reply kept for `key` when it was computed on `version`; it becomes the most recent.
  std::optional<std::string> find(const Key& key, const store::Connection::ContentVersion& version);
  // Whether a reply for `key` computed on `version` is kept; unlike find, it is not counted as asked.
  bool holds(const Key& key, const store::Connection::ContentVersion& version) const;
  // Keeps `text`, computed on `version`.
  void keep(Key key, const store::Connection::ContentVersion& version, std::string text);
  // The bytes of the texts kept now.
  std::size_t kept_bytes() const;
  // The keys kept now, whatever their version, each with when it was last answered or kept,
  // most recent first: what to compute again after a write.
  std::vector<std::pair<Key, Clock::time_point>> keys() const;

private:
  struct Entry {
    Key key;
    std::string text;
    Clock::time_point asked;
  };
  mutable std::mutex mutex_;
  store::Connection::ContentVersion version_;
  std::list<Entry> entries_;  // most recently answered first
  std::size_t bytes_ = 0;
};

// report(), answered from `cache` for the kinds that read a whole period of lines or invoices
// (aging, sales_by_customer, sales_by_item) while the database is unchanged; their computed
// replies are kept there as JSON text, byte for byte what the command sends for the value. Aging
// is kept per day (its buckets count days from today) and for any period (it ignores it). Every
// other kind is computed as report() computes it.
[[nodiscard]] std::expected<ReportValue, store::DbError> kept_report(store::Db& db, ReportCache& cache, std::int64_t business_id,
                                                          std::string_view kind, const std::string& from,
                                                          const std::string& to);

// The reply text for `key`, computed on `db`, byte for byte what kept_report answers for it (aging
// for the day the key names).
[[nodiscard]] std::expected<std::string, store::DbError> report_text(store::Db& db, const ReportCache::Key& key);

}  // namespace tally::books

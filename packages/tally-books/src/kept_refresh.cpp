// Kept replies computed again on a snapshot of the reading connection.
#include "tally/books/kept_refresh.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "tally/books/today.hpp"

namespace tally::books {

namespace {

// One reply to compute: a report or a dashboard.
struct Work {
  std::chrono::steady_clock::time_point asked;
  std::optional<ReportCache::Key> report;
  std::optional<DashboardCache::Key> dashboard;
};

// Ends the reader's read transaction on every path out of the round, so that it does not keep
// an old snapshot (and the write-ahead log behind it) alive until the next round.
class EndReadOnExit {
public:
  explicit EndReadOnExit(store::Db& reader) : reader_(reader) {}
  EndReadOnExit(const EndReadOnExit&) = delete;
  EndReadOnExit& operator=(const EndReadOnExit&) = delete;
  ~EndReadOnExit() {
    auto conn = reader_.lock();
    if (conn->in_transaction()) (void)conn->execute_batch("ROLLBACK");
  }

private:
  store::Db& reader_;
};

}  // namespace

[[nodiscard]] std::expected<store::Connection, store::DbError> open_kept_reader(const std::filesystem::path& file) {
  auto conn = store::Connection::open(file, store::Connection::Mode::read_only);
  if (!conn) return conn;
  if (auto set = conn->execute_batch("PRAGMA cache_size = -8192"); !set) return std::unexpected(set.error());
  return conn;
}

[[nodiscard]] std::expected<std::size_t, store::DbError> refresh_kept(store::Db& db, store::Db& reader, ReportCache& reports,
                                                        DashboardCache& dashboards,
                                                        const std::function<bool()>& stopping) {
  // Aging and the dashboards count from their day: those of another day are not asked again.
  const std::string day = today().to_string();
  std::vector<Work> work;
  for (auto& [key, asked] : reports.keys())
    if (std::get<1>(key) != "aging" || std::get<4>(key) == day) work.push_back({asked, std::move(key), std::nullopt});
  for (auto& [key, asked] : dashboards.keys())
    if (std::get<2>(key) == day) work.push_back({asked, std::nullopt, std::move(key)});
  if (work.empty()) return 0;
  std::stable_sort(work.begin(), work.end(), [](const Work& a, const Work& b) { return a.asked > b.asked; });

  store::Connection::ContentVersion version;
  EndReadOnExit end_read(reader);
  {
    auto conn = db.lock();
    auto now = conn->content_version();
    if (!now) return std::unexpected(now.error());
    version = *now;
    // A deferred transaction takes its snapshot at its first read, not at BEGIN.
    if (auto begun = reader.lock()->execute_batch("BEGIN; SELECT count(*) FROM sqlite_schema;"); !begun)
      return std::unexpected(begun.error());
  }

  std::size_t kept = 0;
  for (const Work& w : work) {
    if (stopping()) break;
    // A call may have computed it for this content already.
    if (w.report ? reports.holds(*w.report, version) : dashboards.holds(*w.dashboard, version)) continue;
    std::optional<std::string> text;
    std::optional<nlohmann::json> dashboard;
    if (w.report) {
      auto computed = report_text(reader, *w.report);
      if (!computed) return std::unexpected(computed.error());
      text = std::move(*computed);
    } else {
      auto computed = dashboard_of(reader, *w.dashboard);
      if (!computed) return std::unexpected(computed.error());
      dashboard = std::move(*computed);
    }
    auto conn = db.lock();
    auto now = conn->content_version();
    if (!now) return std::unexpected(now.error());
    if (*now != version) break;
    if (text) reports.keep(*w.report, version, std::move(*text));
    else dashboards.keep(*w.dashboard, version, std::move(*dashboard));
    ++kept;
  }
  return kept;
}

}  // namespace tally::books

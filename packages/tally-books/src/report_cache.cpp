// The reports kept between calls, and the kinds worth keeping.
#include "tally/books/report_cache.hpp"

#include <algorithm>
#include <array>

#include "tally/books/today.hpp"
#include "tally/store/row.hpp"

namespace tally::books {

std::optional<std::string> ReportCache::find(const Key& key, const store::Connection::ContentVersion& version) {
  std::lock_guard lock(mutex_);
  if (version != version_) return std::nullopt;
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.key == key; });
  if (it == entries_.end()) return std::nullopt;
  entries_.splice(entries_.begin(), entries_, it);
  it->asked = Clock::now();
  return it->text;
}

bool ReportCache::holds(const Key& key, const store::Connection::ContentVersion& version) const {
  std::lock_guard lock(mutex_);
  return version == version_ && std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.key == key; });
}

void ReportCache::keep(Key key, const store::Connection::ContentVersion& version, std::string text) {
  std::lock_guard lock(mutex_);
  if (version != version_) {
    entries_.clear();
    bytes_ = 0;
    version_ = version;
  }
  std::erase_if(entries_, [&](const Entry& e) {
    if (e.key != key) return false;
    bytes_ -= e.text.size();
    return true;
  });
  if (text.size() > max_bytes) return;
  while (!entries_.empty() && (entries_.size() >= max_entries || bytes_ + text.size() > max_bytes)) {
    bytes_ -= entries_.back().text.size();
    entries_.pop_back();
  }
  bytes_ += text.size();
  entries_.push_front({std::move(key), std::move(text), Clock::now()});
}

std::size_t ReportCache::kept_bytes() const {
  std::lock_guard lock(mutex_);
  return bytes_;
}

std::vector<std::pair<ReportCache::Key, ReportCache::Clock::time_point>> ReportCache::keys() const {
  std::lock_guard lock(mutex_);
  std::vector<std::pair<Key, Clock::time_point>> out;
  for (const auto& e : entries_) out.emplace_back(e.key, e.asked);
  return out;
}

namespace {

// The reply for `key` on `db`, for `day` when it is aging.
[[nodiscard]] std::expected<ReportValue, store::DbError> compute(store::Db& db, const ReportCache::Key& key, core::CivilDate day) {
  const auto& [business_id, kind, from, to, _] = key;
  return kind == "aging" ? aging_report(db, business_id, day) : report(db, business_id, kind, from, to);
}

}  // namespace

[[nodiscard]] std::expected<std::string, store::DbError> report_text(store::Db& db, const ReportCache::Key& key) {
  // Only aging keys name a day.
  const std::optional<core::CivilDate> day =
      std::get<4>(key).empty() ? std::optional(today()) : core::CivilDate::parse(std::get<4>(key));
  if (!day) return std::unexpected(store::DbError::message("a kept report names no day"));
  auto value = compute(db, key, *day);
  if (!value) return std::unexpected(value.error());
  if (auto* text = std::get_if<store::JsonText>(&*value)) return std::move(text->text);
  return store::dump_json(std::get<nlohmann::json>(*value));
}

[[nodiscard]] std::expected<ReportValue, store::DbError> kept_report(store::Db& db, ReportCache& cache, std::int64_t business_id,
                                                          std::string_view kind, const std::string& from,
                                                          const std::string& to) {
  // The payments report is already written at its floor, and the others read little.
  static constexpr std::array<std::string_view, 3> kept_kinds{"aging", "sales_by_customer", "sales_by_item"};
  if (std::find(kept_kinds.begin(), kept_kinds.end(), kind) == kept_kinds.end()) return report(db, business_id, kind, from, to);

  const bool aging = kind == "aging";
  const core::CivilDate day = today();
  ReportCache::Key key{business_id, std::string(kind), aging ? "" : from, aging ? "" : to, aging ? day.to_string() : ""};
  // Read before the report: a write while it is computed makes the next call's version differ,
  // so what the write changed is never missed.
  auto version = db.lock()->content_version();
  if (!version) return std::unexpected(version.error());
  if (auto kept = cache.find(key, *version)) return store::JsonText{std::move(*kept)};

  auto value = compute(db, key, day);
  if (!value) return value;
  auto* json = std::get_if<nlohmann::json>(&*value);
  if (!json) return value;
  // Written as the command writes a reply's value, so a kept reply is the same bytes as a fresh one.
  std::string text = store::dump_json(*json);
  cache.keep(std::move(key), *version, text);
  return store::JsonText{std::move(text)};
}

}  // namespace tally::books

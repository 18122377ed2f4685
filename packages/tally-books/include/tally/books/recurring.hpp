// Recurring invoice profiles: a schedule and an invoice template for one customer, the runs the
// recurring job recorded for them, and the pieces the job uses to issue one occurrence.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "tally/books/document_input.hpp"
#include "tally/core/date.hpp"
#include "tally/core/recurrence.hpp"
#include "tally/records/records.hpp"
#include "tally/store/connection.hpp"
#include "tally/store/db.hpp"
#include "tally/store/error.hpp"

namespace tally::books {

using records::field;

// The `input` of save_recurring.
struct ProfileInput {
  std::int64_t customer_id = 0;
  std::string name;
  std::string frequency;  // "weekly", "monthly", "quarterly" or "yearly"
  std::int64_t interval = 0;  // stored as at least 1
  std::string start_date;
  std::optional<std::string> end_date;
  std::optional<std::int64_t> max_count;
  std::int64_t due_days = 0;
  bool auto_send = false;
  bool mark_sent = false;
  bool active = false;
  DocumentInput template_;  // the invoice to repeat (JSON key "template")

  static constexpr std::string_view record_name = "ProfileInput";
  static constexpr auto fields() {
    using P = ProfileInput;
    return std::tuple{field("customer_id", &P::customer_id), field("name", &P::name),
                      field("frequency", &P::frequency),     field("interval", &P::interval),
                      field("start_date", &P::start_date),   field("end_date", &P::end_date),
                      field("max_count", &P::max_count),     field("due_days", &P::due_days),
                      field("auto_send", &P::auto_send),     field("mark_sent", &P::mark_sent),
                      field("active", &P::active),           field("template", &P::template_)};
  }
};

// The checks, in order, then the insert or update; the profile's id. Changing the start date,
// frequency or interval starts the schedule again at occurrence 0.
[[nodiscard]] std::expected<std::int64_t, store::DbError> store_recurring_profile(store::Db& db, std::int64_t business_id,
                                                             std::optional<std::int64_t> id,
                                                             const ProfileInput& input);

// Active profiles first, then by name (byte order); each with customer_name, generated_count
// and next_date.
[[nodiscard]] std::expected<nlohmann::json, store::DbError> query_recurring_profiles(store::Db& db, std::int64_t business_id);
// One profile with next_date and its latest 100 runs.
[[nodiscard]] std::expected<nlohmann::json, store::DbError> load_recurring_profile(store::Db& db, std::int64_t business_id, std::int64_t id);
[[nodiscard]] std::expected<void, store::DbError> set_recurring_active(store::Db& db, std::int64_t business_id, std::int64_t id, bool active);
// Detaches the profile's invoices and deletes it with its runs.
[[nodiscard]] std::expected<void, store::DbError> delete_recurring(store::Db& db, std::int64_t business_id, std::int64_t id);

// The schedule of a profile row object; "Invalid frequency" or "Invalid date: {}" when it
// cannot be read.
[[nodiscard]] std::expected<core::RecurrenceRule, store::DbError> parse_schedule(const nlohmann::json& profile);
// Adds `next_date` (text or null) to a profile row; a row whose schedule does not read is left
// as it is.
void add_next_occurrence(nlohmann::json& profile);

// ---- The recurring job's steps --------------------------------------------------------------

inline constexpr std::size_t max_occurrences_per_run = 1001;

// Every active profile of every business, as stored rows.
[[nodiscard]] std::expected<nlohmann::json, store::DbError> list_active_recurring_profiles(store::Db& db);

struct DueOccurrence {
  std::uint32_t index = 0;
  core::CivilDate date;
};

// The occurrences from `next_index` on dated today or earlier, in index order, at most 1,001.
std::vector<DueOccurrence> due_occurrences(const core::RecurrenceRule& rule, std::uint32_t next_index,
                                           core::CivilDate today);

struct IssuedOccurrence {
  std::int64_t business_id = 0;
  std::int64_t profile_id = 0;
  std::int64_t run_id = 0;
  std::int64_t document_id = 0;
  bool auto_send = false;
};

// Issues one occurrence of a profile in its own transaction under the lock: the invoice through
// the save path, its run row, the profile's progress and the "generated_recurring" entry. None
// when a document already exists for this date or a later one (the profile then only moves on).
// On failure everything is rolled back and the failure is recorded on the occurrence's run row.
[[nodiscard]] std::expected<std::optional<IssuedOccurrence>, store::DbError> issue_recurring_occurrence(store::Db& db,
                                                                                  const nlohmann::json& profile,
                                                                                  const DocumentInput& templ,
                                                                                  DueOccurrence occurrence);

// Records how the automatic e-mail of an issued invoice went; failures are dropped.
void record_recurring_email(store::Db& db, std::int64_t run_id, bool emailed, const std::optional<std::string>& error);

}  // namespace tally::books

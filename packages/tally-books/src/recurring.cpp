// Recurring profiles, their schedules, and issuing one occurrence.
#include "tally/books/recurring.hpp"

#include "tally/books/customers.hpp"
#include "tally/books/documents.hpp"
#include "tally/books/typed_limits.hpp"
#include "tally/core/text.hpp"
#include "tally/store/query.hpp"
#include "tally/store/sql_values.hpp"
#include "tally/store/transaction.hpp"

namespace tally::books {

using namespace tally::store;

namespace {

// Exact, case-sensitive match, so "Monthly" or " weekly" is refused. frequency_of turns unknown
// text into monthly, so its caller has to pass this check first or a misspelt frequency would
// silently become a monthly schedule.
bool is_frequency(std::string_view text) {
  return text == "weekly" || text == "monthly" || text == "quarterly" || text == "yearly";
}

core::Frequency frequency_of(std::string_view text) {
  if (text == "weekly") return core::Frequency::weekly;
  if (text == "quarterly") return core::Frequency::quarterly;
  if (text == "yearly") return core::Frequency::yearly;
  return core::Frequency::monthly;
}

// A JSON integer narrowed to its low 32 bits (a negative count becomes a very large one).
std::optional<std::uint32_t> low_32_bits(const nlohmann::json& row, const char* key) {
  // A missing key and a value that as_i64 cannot read both give none, which leaves the caller to
  // pick the default: no limit in max_count, 0 for next_index.
  auto it = row.find(key);
  if (it == row.end()) return std::nullopt;
  // Going through uint64 makes the narrowing modular: -1 becomes 4294967295 and 4294967297 becomes
  // 1.
  if (auto v = sql::as_i64(*it)) return static_cast<std::uint32_t>(static_cast<std::uint64_t>(*v));
  return std::nullopt;
}

}  // namespace

// Turns a profile row into the rule that occurrence dates are computed from. Only the frequency
// and the start date can make it fail; the interval, end date and count fall back quietly, so a
// stored row with a gap there still has a schedule.
[[nodiscard]] std::expected<core::RecurrenceRule, DbError> parse_schedule(const nlohmann::json& profile) {
  const auto frequency = sql::as_text(profile, "frequency");
  if (!frequency || !is_frequency(*frequency)) return std::unexpected(DbError::message("Invalid frequency"));
  core::RecurrenceRule rule;
  rule.frequency = frequency_of(*frequency);

  // A missing or unreadable interval counts as 1, and zero or a negative one is raised to 1 (-3
  // becomes 1), so consecutive occurrences cannot all fall on the same date.
  std::int64_t interval = 1;
  if (auto it = profile.find("interval"); it != profile.end()) interval = sql::as_i64(*it).value_or(1);
  rule.interval = static_cast<std::uint32_t>(static_cast<std::uint64_t>(std::max<std::int64_t>(interval, 1)));

  const std::string start = sql::as_text(profile, "start_date").value_or("");
  const auto start_date = core::CivilDate::parse(core::trim(start));
  if (!start_date) return std::unexpected(DbError::message("Invalid date: " + start));
  rule.start_date = *start_date;
  // Unlike a bad start date, an end date that does not parse is not reported as an error here;
  // store_recurring_profile refuses such text before it is written.
  if (auto end = sql::as_text(profile, "end_date")) rule.end_date = core::CivilDate::parse(core::trim(*end));
  rule.max_count = low_32_bits(profile, "max_count");
  return rule;
}

// Adds the computed next_date to a row before it is returned; the date is not a stored column. A
// row whose schedule does not parse is left without the key, while a schedule with no date at
// next_index gets an explicit null, so readers must expect both.
void add_next_occurrence(nlohmann::json& profile) {
  auto rule = parse_schedule(profile);
  if (!rule) return;
  const std::uint32_t index = low_32_bits(profile, "next_index").value_or(0);
  auto date = core::occurrence_date(*rule, index);
  profile["next_date"] = date ? nlohmann::json(date->to_string()) : nlohmann::json(nullptr);
}

// Creates a profile when id is empty, otherwise rewrites that profile, and returns its id either
// way. All checks that need no database come first, so bad input fails before the connection is
// locked. A customer or profile that is not this business's gives the same not-found error.
[[nodiscard]] std::expected<std::int64_t, DbError> store_recurring_profile(Db& db, std::int64_t business_id,
                                                             std::optional<std::int64_t> id,
                                                             const ProfileInput& input) {
  const std::string name(core::trim(input.name));
  if (name.empty()) return std::unexpected(DbError::message("Give this recurring invoice a name"));
  if (!is_frequency(input.frequency)) return std::unexpected(DbError::message("Choose a frequency"));
  // Parsed for checking only: the column receives the text as given, and parse_schedule trims it
  // again when reading.
  const auto start = core::CivilDate::parse(core::trim(input.start_date));
  if (!start) return std::unexpected(DbError::message("Invalid date: " + input.start_date));
  std::optional<std::string> end_date;
  // A blank end date means none and is stored as NULL. An end date equal to the start date is
  // accepted.
  if (input.end_date && !core::trim(*input.end_date).empty()) {
    end_date = std::string(core::trim(*input.end_date));
    const auto end = core::CivilDate::parse(*end_date);
    if (!end) return std::unexpected(DbError::message("Invalid date: " + *end_date));
    if (*end < *start) return std::unexpected(DbError::message("End date is before start date"));
  }
  if (input.template_.lines.empty()) return std::unexpected(DbError::message("Add at least one line item"));
  if (input.customer_id < 1) return std::unexpected(DbError::message("Choose a customer"));
  // Each issued invoice is due this many days after its date, and the schedule stops after this
  // many invoices: out of range, every invoice would fall due before it was issued or the count
  // would wrap when the schedule reads it.
  if (auto e = outside_range(input.due_days, 0, max_days, "Payment due", "days after issue")) return std::unexpected(*e);
  if (auto e = outside_range(input.max_count, 1, max_recurring_count, "Stop after", "invoices")) return std::unexpected(*e);
  if (auto e = check_line_amounts(input.template_); !e) return std::unexpected(e.error());
  if (auto e = check_document_texts(input.template_); !e) return std::unexpected(e.error());

  // The template's own kind and customer are overwritten, so the stored JSON cannot disagree with
  // the customer_id column or produce anything but an invoice.
  DocumentInput stored = input.template_;
  stored.kind = "invoice";
  stored.customer_id = input.customer_id;
  const std::string template_text = document_input_to_json(stored);
  // Clamped before the UPDATE compares it with the stored interval: sending 0 for a profile stored
  // with 1 is no change and keeps its position.
  const std::int64_t interval = std::max<std::int64_t>(input.interval, 1);

  auto conn = db.lock();
  // The customer is checked in the same transaction as the write, so it still belongs to the
  // business when the profile names it.
  return with_transaction(*conn, [&]() -> std::expected<std::int64_t, DbError> {
    auto own_customer = business_has_customer(*conn, business_id, input.customer_id);
    if (!own_customer) return std::unexpected(own_customer.error());
    if (!*own_customer) return std::unexpected(DbError::not_found());
    if (id) {
      // An index stands for a date only under one schedule, so a changed start date, frequency or
      // interval restarts at 0; other edits keep the position. SQLite evaluates every right-hand
      // side against the old row, so the CASE sees the old values although the same statement sets
      // them. Restarting does not bill a past date twice, because issue_in_transaction skips dates
      // up to the latest one issued.
      auto changed = execute(
          *conn,
          "UPDATE recurring_profiles SET next_index = CASE WHEN start_date != ?7 OR frequency != ?5 OR interval != ?6 "
          "THEN 0 ELSE next_index END, customer_id=?3, name=?4, frequency=?5, interval=?6, start_date=?7, end_date=?8, "
          "max_count=?9, due_days=?10, auto_send=?11, mark_sent=?12, active=?13, template=?14 "
          "WHERE id=?1 AND business_id=?2",
          {*id, business_id, input.customer_id, name, input.frequency, interval, input.start_date, end_date,
           input.max_count, input.due_days, input.auto_send ? 1 : 0, input.mark_sent ? 1 : 0, input.active ? 1 : 0,
           template_text});
      if (!changed) return std::unexpected(changed.error());
      // SQLite counts a matched row even when no value differs, so zero means that no profile with
      // this id belongs to the business.
      if (*changed == 0) return std::unexpected(DbError::not_found());
      return *id;
    }
    // next_index is not named here, so a new profile starts from the table's default.
    auto inserted = execute(*conn,
                            "INSERT INTO recurring_profiles (business_id, customer_id, name, frequency, interval, "
                            "start_date, end_date, max_count, due_days, auto_send, mark_sent, active, template) "
                            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)",
                            {business_id, input.customer_id, name, input.frequency, interval, input.start_date, end_date,
                             input.max_count, input.due_days, input.auto_send ? 1 : 0, input.mark_sent ? 1 : 0,
                             input.active ? 1 : 0, template_text});
    if (!inserted) return std::unexpected(inserted.error());
    // Read while the connection is still locked, before another insert can replace the value.
    return conn->last_insert_rowid();
  });
}

// generated_count leaves out runs without a document, so failed attempts are not counted. The
// inner join drops a profile whose customer row no longer exists.
[[nodiscard]] std::expected<nlohmann::json, DbError> query_recurring_profiles(Db& db, std::int64_t business_id) {
  auto conn = db.lock();
  auto rows = query_json_rows_by_id(
      *conn,
      "SELECT r.*, c.name AS customer_name, (SELECT COUNT(*) FROM recurring_runs x WHERE x.profile_id=r.id AND "
      "x.document_id IS NOT NULL) AS generated_count FROM recurring_profiles r JOIN customers c ON c.id=r.customer_id "
      "WHERE r.business_id=?1 ORDER BY r.active DESC, r.name",
      business_id);
  if (!rows) return rows;
  for (auto& row : *rows) add_next_occurrence(row);
  return rows;
}

// Covers all businesses, and selects by the active flag alone: whether anything is due is for
// due_occurrences to decide. The rows are plain table rows, without next_date or customer_name.
[[nodiscard]] std::expected<nlohmann::json, DbError> list_active_recurring_profiles(Db& db) {
  auto conn = db.lock();
  return query_json_rows_no_params(*conn, "SELECT * FROM recurring_profiles WHERE active=1");
}

[[nodiscard]] std::expected<nlohmann::json, DbError> load_recurring_profile(Db& db, std::int64_t business_id, std::int64_t id) {
  auto conn = db.lock();
  auto row = query_one_json(*conn,
                            "SELECT r.*, c.name AS customer_name FROM recurring_profiles r JOIN customers c "
                            "ON c.id=r.customer_id WHERE r.id=?1 AND r.business_id=?2",
                            id, business_id);
  if (!row) return row;
  add_next_occurrence(*row);
  // Filtered by profile alone, because the query above has already tied the profile to the
  // business; keep that order. The left join keeps failed runs, which have no document and so a
  // null number, and only the 100 highest occurrence indexes are returned.
  auto runs = query_json_rows_by_id(*conn,
                                    "SELECT x.*, d.number FROM recurring_runs x LEFT JOIN documents d ON d.id=x.document_id "
                                    "WHERE x.profile_id=?1 ORDER BY x.occurrence_index DESC LIMIT 100",
                                    id);
  if (!runs) return std::unexpected(runs.error());
  (*row)["runs"] = std::move(*runs);
  return row;
}

// Leaves next_index alone, so a profile switched on again resumes where it stopped, and the dates
// that passed meanwhile come out of due_occurrences as due.
[[nodiscard]] std::expected<void, DbError> set_recurring_active(Db& db, std::int64_t business_id, std::int64_t id, bool active) {
  auto conn = db.lock();
  auto changed = execute(*conn, "UPDATE recurring_profiles SET active=?3 WHERE id=?1 AND business_id=?2",
                         {id, business_id, active ? 1 : 0});
  if (!changed) return std::unexpected(changed.error());
  if (*changed == 0) return std::unexpected(DbError::not_found());
  return {};
}

// Invoices already issued are kept and only lose their link to the profile. An id that matches
// nothing changes nothing and still succeeds, unlike in set_recurring_active.
[[nodiscard]] std::expected<void, DbError> delete_recurring(Db& db, std::int64_t business_id, std::int64_t id) {
  auto conn = db.lock();
  // Both statements name the business: another business's invoices never lose their link.
  return with_transaction(*conn, [&]() -> std::expected<void, DbError> {
    // Must run before the DELETE: its EXISTS looks for the profile row, and once that is gone no
    // document would be detached.
    if (auto detached = execute(*conn,
                                "UPDATE documents SET recurring_profile_id=NULL WHERE recurring_profile_id=?1 "
                                "AND business_id=?2 AND EXISTS (SELECT 1 FROM recurring_profiles WHERE id=?1 AND business_id=?2)",
                                {id, business_id});
        !detached)
      return std::unexpected(detached.error());
    if (auto gone = execute(*conn, "DELETE FROM recurring_profiles WHERE id=?1 AND business_id=?2", {id, business_id});
        !gone)
      return std::unexpected(gone.error());
    return {};
  });
}

// Walks forward from next_index and stops at the first date after today or at the end of the
// schedule. With next_index 2, index 2 on 1 March and index 3 on 1 April, a call on 15 March
// returns index 2 only; a date equal to today is due.
std::vector<DueOccurrence> due_occurrences(const core::RecurrenceRule& rule, std::uint32_t next_index,
                                           core::CivilDate today) {
  std::vector<DueOccurrence> due;
  // The cap bounds one call. The remaining dates are found by a later call, once issuing has moved
  // next_index on.
  for (std::uint64_t i = 0; due.size() < max_occurrences_per_run; ++i) {
    // Summed in 64 bits: after index 4294967295 comes 4294967296, which ends the loop, where a
    // 32-bit sum would wrap to 0 and offer the first occurrence again.
    const std::uint64_t index = next_index + i;
    if (index > UINT32_MAX) break;
    auto date = core::occurrence_date(rule, static_cast<std::uint32_t>(index));
    if (!date || *date > today) break;
    due.push_back({static_cast<std::uint32_t>(index), *date});
  }
  return due;
}

namespace {

// Has to run inside a transaction, since the invoice, its run row, the moved next_index and the
// log entry belong together: a later failure must not leave an invoice that the schedule does not
// know about. An empty optional is a success in which nothing was issued.
[[nodiscard]] std::expected<std::optional<IssuedOccurrence>, DbError> issue_in_transaction(Connection& conn,
                                                                             const nlohmann::json& profile,
                                                                             const DocumentInput& templ,
                                                                             DueOccurrence occurrence) {
  const std::int64_t profile_id = sql::as_i64(profile.value("id", nlohmann::json())).value_or(0);
  const std::int64_t business_id = sql::as_i64(profile.value("business_id", nlohmann::json())).value_or(0);
  const std::string date = occurrence.date.to_string();
  // Widened before adding 1, so the largest 32-bit index moves on to 4294967296 instead of back to
  // 0.
  const std::int64_t next_index = static_cast<std::int64_t>(occurrence.index) + 1;

  // MAX gives one row even when no run matches, with NULL in it, which lets the occurrence
  // through. Runs without a document are left out, so a date that failed earlier can be tried
  // again.
  auto latest = sql::first_row(
      conn, "SELECT MAX(occurrence_date) AS latest FROM recurring_runs WHERE profile_id=?1 AND document_id IS NOT NULL",
      {profile_id});
  if (!latest) return std::unexpected(latest.error());
  // Compared as text, which follows date order only while to_string writes fixed-width year,
  // month, day. With 2025-03-01 as the latest issue, a restarted monthly schedule skips January to
  // March and issues April. The MAX in the update keeps next_index from going back: stored 5 stays
  // 5 when index 2 is skipped.
  if (auto issued = sql::as_text(**latest, "latest"); issued && date <= *issued) {
    // Issued before, by an overlapping run or before the schedule was changed: only move on.
    if (auto moved = execute(conn, "UPDATE recurring_profiles SET next_index=MAX(next_index, ?2) WHERE id=?1",
                             {profile_id, next_index});
        !moved)
      return std::unexpected(moved.error());
    return std::optional<IssuedOccurrence>{};
  }

  const auto int_or = [&](const char* key, std::int64_t fallback) {
    auto it = profile.find(key);
    return it == profile.end() ? fallback : sql::as_i64(*it).value_or(fallback);
  };
  // Only the integer 1 switches these on.
  const bool mark_sent = int_or("mark_sent", 0) == 1;
  const bool auto_send = int_or("auto_send", 0) == 1;

  // Works on a copy, so the caller's template stays as it was for the next occurrence.
  DocumentInput input = templ;
  // A number left in the template would otherwise be carried into every invoice made from it.
  input.number.reset();
  input.issue_date = date;
  // An invoice of 10 January with due_days 14 is due on 24 January. Without a readable due_days it
  // is 30 days, and if the date cannot be computed the invoice is due on its issue date.
  input.due_date = occurrence.date.add_days(int_or("due_days", 30)).value_or(occurrence.date).to_string();
  input.valid_until.reset();
  input.recurring_profile_id = profile_id;

  const KindAndStatus saved_as{.kind = DocumentKind::invoice,
                               .status = mark_sent ? DocumentStatus::sent : DocumentStatus::draft};
  auto document_id = upsert_document(conn, business_id, std::nullopt, saved_as, input);
  if (!document_id) return std::unexpected(document_id.error());
  // A row already there for this date comes from a failed attempt, since issued dates returned
  // earlier. The retry takes that row over and clears its error.
  if (auto run = execute(conn,
                         "INSERT INTO recurring_runs (profile_id, occurrence_index, occurrence_date, document_id) "
                         "VALUES (?1, ?2, ?3, ?4) ON CONFLICT(profile_id, occurrence_date) DO UPDATE SET "
                         "document_id=excluded.document_id, occurrence_index=excluded.occurrence_index, error=NULL",
                         {profile_id, static_cast<std::int64_t>(occurrence.index), date, *document_id});
      !run)
    return std::unexpected(run.error());
  // Looked up by its key because the insert may have updated an existing row, and then
  // last_insert_rowid would not name it.
  auto run_id = sql::one_i64(conn, "SELECT id FROM recurring_runs WHERE profile_id=?1 AND occurrence_date=?2",
                             {profile_id, date});
  if (!run_id) return std::unexpected(run_id.error());
  if (auto moved = execute(conn, "UPDATE recurring_profiles SET next_index=?2, last_run_at=datetime('now') WHERE id=?1",
                           {profile_id, next_index});
      !moved)
    return std::unexpected(moved.error());
  if (auto logged = log_activity(conn, business_id, "invoice", *document_id, "generated_recurring",
                                 sql::as_text(profile, "name").value_or(""));
      !logged)
    return std::unexpected(logged.error());
  // auto_send is only passed on; nothing is emailed inside the transaction. The run id is what
  // record_recurring_email needs to note the outcome.
  return std::optional<IssuedOccurrence>{IssuedOccurrence{business_id, profile_id, *run_id, *document_id, auto_send}};
}

}  // namespace

// Issues one due occurrence in its own transaction and, if that fails, leaves a run row with the
// error text. next_index does not move on failure, so the same date is due again next time.
[[nodiscard]] std::expected<std::optional<IssuedOccurrence>, DbError> issue_recurring_occurrence(Db& db,
                                                                                  const nlohmann::json& profile,
                                                                                  const DocumentInput& templ,
                                                                                  DueOccurrence occurrence) {
  // The lambda's end releases the connection before the failure branch locks it again.
  auto result = [&] {
    auto conn = db.lock();
    return with_transaction(*conn, [&] { return issue_in_transaction(*conn, profile, templ, occurrence); });
  }();
  if (!result) {
    // The lock was released in between: the failure row is its own unit of work, and only the
    // first failure of a date is kept.
    auto conn = db.lock();
    (void)execute(*conn,
                  "INSERT OR IGNORE INTO recurring_runs (profile_id, occurrence_index, occurrence_date, error) "
                  "VALUES (?1, ?2, ?3, ?4)",
                  {sql::as_i64(profile.value("id", nlohmann::json())).value_or(0),
                   static_cast<std::int64_t>(occurrence.index), occurrence.date.to_string(), result.error().text()});
  }
  // The caller gets the original error, even when the failure row could not be written.
  return result;
}

// Runs after the invoice is committed, so a failed update here is ignored and the invoice stands.
// Passing no error writes NULL, which clears any earlier text.
void record_recurring_email(Db& db, std::int64_t run_id, bool emailed, const std::optional<std::string>& error) {
  auto conn = db.lock();
  (void)execute(*conn, "UPDATE recurring_runs SET emailed=?2, error=?3 WHERE id=?1", {run_id, emailed ? 1 : 0, error});
}

}  // namespace tally::books

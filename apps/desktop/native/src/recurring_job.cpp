// The recurring job.
#include "tally/app/recurring_job.hpp"

#include <vector>

#include <nlohmann/json.hpp>

#include "tally/app/app.hpp"
#include "tally/app/email_document.hpp"
#include "tally/books/recurring.hpp"
#include "tally/books/today.hpp"

namespace tally::app {

[[nodiscard]] std::expected<std::int64_t, AppError> run_recurring_job(App& app) {
  store::Db& database = *app.state().db;
  // One "today" for the whole run, so every comparison agrees.
  const core::CivilDate today = books::today();

  auto profiles = books::list_active_recurring_profiles(database);
  if (!profiles) return std::unexpected(AppError(std::move(profiles.error())));

  std::vector<books::IssuedOccurrence> made;
  for (const auto& profile : *profiles) {
    auto rule = books::parse_schedule(profile);
    if (!rule) continue;  // an unreadable schedule or template waits, silently, until corrected
    auto templ = books::deserialize_stored_document_input(profile.value("template", nlohmann::json()));
    if (!templ) continue;
    std::uint32_t next_index = 0;
    if (auto it = profile.find("next_index"); it != profile.end() && it->is_number_integer())
      next_index = static_cast<std::uint32_t>(static_cast<std::uint64_t>(it->get<std::int64_t>()));

    for (const auto& occurrence : books::due_occurrences(*rule, next_index, today)) {
      auto issued = books::issue_recurring_occurrence(database, profile, *templ, occurrence);
      if (!issued) break;  // the rest of this profile waits for the next run
      if (*issued) made.push_back(**issued);
    }
  }

  // E-mails go out after all invoices exist, one at a time, never under the lock.
  for (const auto& invoice : made) {
    if (!invoice.auto_send) continue;
    auto sent = email_new_invoice(app, invoice.business_id, invoice.document_id);
    books::record_recurring_email(database, invoice.run_id, sent.has_value(),
                               sent ? std::nullopt : std::optional<std::string>(sent.error().text()));
  }

  if (!made.empty()) app.host().emit("data-changed", nlohmann::json("recurring"));
  return static_cast<std::int64_t>(made.size());
}

}  // namespace tally::app

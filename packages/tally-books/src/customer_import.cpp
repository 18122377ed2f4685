// Classifying and committing a customer import.
#include "tally/books/customer_import.hpp"

#include <unordered_map>

#include "tally/books/customers.hpp"
#include "tally/core/case_map.hpp"
#include "tally/core/text.hpp"
#include "tally/store/query.hpp"
#include "tally/store/transaction.hpp"

namespace tally::books {

using namespace tally::store;
namespace {

constexpr std::string_view already_there = "Already in Tallyvane \u2014 will be left as is";
constexpr std::string_view earlier_in_file = "Appears earlier in this file";

std::optional<std::string> email_key(const CustomerInput& row) {
  if (!row.email) return std::nullopt;
  std::string_view trimmed = core::trim(*row.email);
  if (trimmed.empty()) return std::nullopt;
  return core::to_lower_full(trimmed);
}

}  // namespace

std::string_view import_status_text(ImportStatus status) {
  switch (status) {
    case ImportStatus::new_row: return "new";
    case ImportStatus::duplicate: return "duplicate";
    case ImportStatus::duplicate_in_file: return "duplicate_in_file";
    case ImportStatus::invalid: return "invalid";
  }
  // Reached only when status holds a value outside the four cases.
  return "invalid";
}

// An absent message or existing_id is written as null, not left out, so each object has the same
// keys in the same order.
nlohmann::ordered_json ImportPreviewRow::to_json() const {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["row"] = row;
  out["status"] = import_status_text(status);
  out["message"] = message ? nlohmann::ordered_json(*message) : nlohmann::ordered_json(nullptr);
  out["existing_id"] = existing_id ? nlohmann::ordered_json(*existing_id) : nlohmann::ordered_json(nullptr);
  return out;
}

// The query has no archived_at condition, so a row that matches an archived customer counts as a
// duplicate too.
[[nodiscard]] std::expected<std::vector<CustomerMatchRow>, DbError> read_customer_match_rows(Connection& conn,
                                                                               std::int64_t business_id) {
  auto rows = query_json_rows_by_id(conn, "SELECT id, email, name FROM customers WHERE business_id=?1", business_id);
  if (!rows) return std::unexpected(rows.error());
  std::vector<CustomerMatchRow> out;
  out.reserve(rows->size());
  for (const auto& r : *rows) {
    CustomerMatchRow m;
    m.id = r["id"].get<std::int64_t>();
    // Only the case is folded here, since insert_customer and update_customer trim before they
    // store. A NULL e-mail leaves the field empty, which is what the preview tests for.
    if (r["email"].is_string()) m.email = core::to_lower_full(r["email"].get_ref<const std::string&>());
    if (r["name"].is_string()) m.name = core::to_lower_full(r["name"].get_ref<const std::string&>());
    out.push_back(std::move(m));
  }
  return out;
}

// True when the text was already in the set, the reverse of what insert reports. The text is added
// either way.
bool string_set_insert(std::set<std::string>& set, std::string text) {
  return !set.insert(std::move(text)).second;
}

// Classifies the rows in file order and writes nothing. The first test that applies wins: invalid,
// then already stored, then repeated in the file.
[[nodiscard]] std::expected<std::vector<ImportPreviewRow>, DbError> preview_customer_import(
    Db& db, std::int64_t business_id, std::span<const CustomerInput> rows) {
  auto conn = db.lock();
  auto existing = read_customer_match_rows(*conn, business_id);
  if (!existing) return std::unexpected(existing.error());

  // The first customer per key, so that each row is one look-up. Customers without an e-mail
  // are matched by name, and only by rows that have no e-mail either.
  std::unordered_map<std::string, std::int64_t> by_email;
  std::unordered_map<std::string, std::int64_t> by_name_without_email;
  for (const auto& c : *existing) {
    if (c.email.empty()) by_name_without_email.try_emplace(c.name, c.id);
    else by_email.try_emplace(c.email, c.id);
  }

  std::set<std::string> emails_seen;
  std::set<std::string> names_seen;
  std::vector<ImportPreviewRow> out;
  out.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const CustomerInput& row = rows[i];
    ImportPreviewRow preview;
    // The zero-based position in rows, which commit_customer_import uses as an index to get back
    // to the input.
    preview.row = static_cast<std::int64_t>(i);
    // An invalid row leaves before its key is recorded, so a later valid row with the same e-mail
    // can still be new.
    if (auto valid = validate_customer_input(row); !valid) {
      preview.status = ImportStatus::invalid;
      preview.message = valid.error().text();
      out.push_back(std::move(preview));
      continue;
    }
    const std::optional<std::string> email = email_key(row);
    std::string name = core::to_lower_full(core::trim(row.name));
    const auto& index = email ? by_email : by_name_without_email;
    // A hit here skips the seen sets, so a second copy of a stored customer is again a duplicate
    // with the same existing_id, not a duplicate_in_file.
    if (auto hit = index.find(email ? *email : name); hit != index.end()) {
      preview.status = ImportStatus::duplicate;
      preview.message = std::string(already_there);
      preview.existing_id = hit->second;
    } else if (email ? string_set_insert(emails_seen, *email) : string_set_insert(names_seen, std::move(name))) {
      // The test above also records the key, so of two rows with one new e-mail the first stays
      // new and the second lands here.
      preview.status = ImportStatus::duplicate_in_file;
      preview.message = std::string(earlier_in_file);
    }
    out.push_back(std::move(preview));
  }
  return out;
}

// Classifies the rows afresh instead of taking a preview from the caller, then inserts just the
// new ones.
[[nodiscard]] std::expected<ImportCounts, DbError> commit_customer_import(Db& db, std::int64_t business_id,
                                                            std::span<const CustomerInput> rows) {
  auto preview = preview_customer_import(db, business_id, rows);
  if (!preview) return std::unexpected(preview.error());
  // These point into the caller's rows, which must stay alive and unmoved until the inserts are
  // done.
  std::vector<const CustomerInput*> kept;
  for (const auto& p : *preview)
    if (p.status == ImportStatus::new_row) kept.push_back(&rows[static_cast<std::size_t>(p.row)]);
  // Skipped covers invalid rows and both kinds of duplicate: five rows with one invalid and one
  // duplicate give 3 imported, 2 skipped.
  ImportCounts counts{.imported = static_cast<std::int64_t>(kept.size()),
                      .skipped = static_cast<std::int64_t>(rows.size() - kept.size())};

  // Another command may run between the preview and here; the rows are not classified again.
  auto conn = db.lock();
  return with_transaction(*conn, [&]() -> std::expected<ImportCounts, DbError> {
    // Read once for the whole import, as the currency of rows that name none. An unknown business
    // fails here, even when no row is kept.
    auto currency = load_business_currency(*conn, business_id);
    if (!currency) return std::unexpected(currency.error());
    for (const CustomerInput* row : kept) {
      // insert_customer does not validate; the preview has already dropped the rows that fail. The
      // first error ends the loop.
      if (auto id = insert_customer(*conn, business_id, *row, *currency); !id) return std::unexpected(id.error());
    }
    const std::string detail =
        std::to_string(counts.imported) + " imported, " + std::to_string(counts.skipped) + " skipped";
    // One entry for the whole import, with 0 where create_customer passes the new customer's id.
    // It is written even when nothing was imported.
    if (auto logged = log_activity(*conn, business_id, "customer", 0, "imported", detail); !logged)
      return std::unexpected(logged.error());
    return counts;
  });
}

}  // namespace tally::books

// The customer import: rows the page parsed from a CSV file, classified without writing (new,
// duplicate of an existing customer, duplicate of an earlier row, invalid), then the new ones
// inserted in one transaction. Existing customers are never changed.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tally/books/customer_input.hpp"
#include "tally/store/connection.hpp"
#include "tally/store/db.hpp"
#include "tally/store/error.hpp"

namespace tally::books {

enum class ImportStatus { new_row, duplicate, duplicate_in_file, invalid };

std::string_view import_status_text(ImportStatus status);  // "new", "duplicate", …

struct ImportPreviewRow {
  std::int64_t row = 0;  // index in the list sent, from 0
  ImportStatus status = ImportStatus::new_row;
  std::optional<std::string> message;  // the check's message, or the duplicate's explanation
  std::optional<std::int64_t> existing_id;  // the matching customer of a "duplicate"

  // {row, status, message, existing_id} in that member order.
  nlohmann::ordered_json to_json() const;
};

struct ImportCounts {
  std::int64_t imported = 0;
  std::int64_t skipped = 0;
};

// One existing customer as the duplicate check compares it: e-mail and name lower-cased.
struct CustomerMatchRow {
  std::int64_t id = 0;
  std::string email;  // empty when the customer has none
  std::string name;
};

// Every customer of the business, archived ones included, in the query's order.
[[nodiscard]] std::expected<std::vector<CustomerMatchRow>, store::DbError> read_customer_match_rows(store::Connection& conn,
                                                                               std::int64_t business_id);

// Adds `text`; true when it was already there.
bool string_set_insert(std::set<std::string>& set, std::string text);

// Classifies every row under one hold of the lock; writes nothing.
[[nodiscard]] std::expected<std::vector<ImportPreviewRow>, store::DbError> preview_customer_import(
    store::Db& db, std::int64_t business_id, std::span<const CustomerInput> rows);

// Inserts the rows the preview calls new, with one "imported" activity entry, in one
// transaction: any failure leaves none of them.
[[nodiscard]] std::expected<ImportCounts, store::DbError> commit_customer_import(store::Db& db, std::int64_t business_id,
                                                            std::span<const CustomerInput> rows);

}  // namespace tally::books

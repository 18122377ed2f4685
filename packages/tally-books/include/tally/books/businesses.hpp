// The businesses table: creating a business with its starting data, reading, updating,
// archiving, and its stored logo path. Every subsystem reads a business through load_business.
//
// Functions on a Db take the lock for their own work; those on a Connection run on a connection
// the caller already holds (and inside its transaction when one is open).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "tally/books/business_input.hpp"
#include "tally/store/connection.hpp"
#include "tally/store/db.hpp"
#include "tally/store/error.hpp"

namespace tally::books {

// The eight expense categories every new business starts with, in this order.
inline constexpr std::string_view default_expense_categories[] = {
    "Travel",    "Software & Subscriptions", "Office Supplies", "Equipment",
    "Marketing", "Professional Fees",        "Utilities",       "Other",
};

// The business row, active or archived; not found when no row has that id.
[[nodiscard]] std::expected<nlohmann::json, store::DbError> load_business(store::Db& db, std::int64_t id);
[[nodiscard]] std::expected<nlohmann::json, store::DbError> load_business(store::Connection& conn, std::int64_t id);

// The active business rows in ascending id order.
[[nodiscard]] std::expected<nlohmann::json, store::DbError> list_active_businesses(store::Db& db);
[[nodiscard]] std::expected<nlohmann::json, store::DbError> list_active_businesses(store::Connection& conn);

// Inserts the business row, the country preset's tax rates (when `apply_preset` and the country
// has a preset), the eight expense categories and the "created" activity entry; the new id.
// "Business name is required" when the name is blank. The Db form runs them in one transaction;
// the Connection form runs inside the caller's.
[[nodiscard]] std::expected<std::int64_t, store::DbError> insert_business(store::Db& db, const BusinessInput& input, bool apply_preset);
[[nodiscard]] std::expected<std::int64_t, store::DbError> insert_business(store::Connection& conn, const BusinessInput& input, bool apply_preset);

// create_business: the business, its starting data (insert_business) and, when no active
// business is set yet or none is active, the application's "active_business_id", in one
// transaction: a failure part-way leaves no business behind, nor one the page cannot find.
// "Business name is required" before anything is read.
[[nodiscard]] std::expected<std::int64_t, store::DbError> create_business(store::Db& db, const BusinessInput& input, bool apply_preset);

// Replaces the profile of business `id`; absent or empty date format, price mode and tax
// rounding and absent day counts keep their stored values. Not found when no row has that id.
[[nodiscard]] std::expected<void, store::DbError> update_business(store::Db& db, std::int64_t id, const BusinessInput& input);

// Stamps archived_at; the number of rows changed.
[[nodiscard]] std::expected<std::int64_t, store::DbError> set_business_archived(store::Connection& conn, std::int64_t id);
[[nodiscard]] std::expected<std::int64_t, store::DbError> set_business_archived(store::Db& db, std::int64_t id);

// archive_business: "You can't archive your only business" while fewer than two businesses are
// active (counted over all of them, whichever id is given); not found when no row has that id.
[[nodiscard]] std::expected<void, store::DbError> archive_business(store::Db& db, std::int64_t id);

// The logo path relative to the data folder's files/, or NULL for none.
[[nodiscard]] std::expected<void, store::DbError> set_business_logo_path(store::Db& db, std::int64_t id, std::optional<std::string_view> path);

// "Business name is required": the one check create and update make before touching the table.
inline constexpr std::string_view business_name_required = "Business name is required";

}  // namespace tally::books

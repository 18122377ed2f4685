// Expenses and expense categories of a business. Each function takes the connection lock itself
// for its one or two statements; none opens a transaction or writes an activity entry.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "tally/books/expense_input.hpp"
#include "tally/store/db.hpp"
#include "tally/store/error.hpp"

namespace tally::books {

// The business's expenses dated from `from` to `to` (inclusive, compared as text; none drops a
// bound), of one category when given, whose vendor, description or reference is LIKE
// "%search%" ("%" and "_" stay wildcards); newest date first, then highest id. Each row has
// every column plus category_name and customer_name (null when none, or when the id names a row
// of another business).
[[nodiscard]] std::expected<nlohmann::json, store::DbError> query_expenses(store::Db& db, std::int64_t business_id,
                                                             const std::optional<std::string>& from,
                                                             const std::optional<std::string>& to,
                                                             std::optional<std::int64_t> category_id,
                                                             const std::optional<std::string>& search);

// The checks ("Amount must be greater than zero", "Tax must be between zero and the total
// amount", "Invalid date"), then the insert (no id) or the update; the expense's id. A category
// or customer of another business is "not found"; one that does not exist at all fails on its
// foreign key. Updating an id the business does not have is "not found". The receipt path is
// stored as the input carries it (trimmed): attaching a file is the caller's step before this.
[[nodiscard]] std::expected<std::int64_t, store::DbError> store_expense(store::Db& db, std::int64_t business_id,
                                                          std::optional<std::int64_t> id, const ExpenseInput& input);

// Deletes the expense (nothing when the business has no such id) and then, outside the lock,
// its receipt file under `data_dir`, but only a receipt stored for this business that no other
// expense still names; a file that cannot be found or removed is left alone.
[[nodiscard]] std::expected<void, store::DbError> delete_expense(store::Db& db, const std::filesystem::path& data_dir,
                                                   std::int64_t business_id, std::int64_t id);

// The business's categories ordered by name, ignoring ASCII case.
[[nodiscard]] std::expected<nlohmann::json, store::DbError> query_expense_categories(store::Db& db, std::int64_t business_id);

// "Category name is required" for a blank name; insert or rename; the category's id. Renaming an
// id the business does not have is "not found".
[[nodiscard]] std::expected<std::int64_t, store::DbError> store_expense_category(store::Db& db, std::int64_t business_id,
                                                                   std::optional<std::int64_t> id,
                                                                   std::string_view name);

// Deletes the category; its expenses stay, without a category.
[[nodiscard]] std::expected<void, store::DbError> delete_expense_category(store::Db& db, std::int64_t business_id, std::int64_t id);

}  // namespace tally::books

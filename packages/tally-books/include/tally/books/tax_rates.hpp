// Tax rates of a business: the single default, list order, the range check, archiving, the
// country presets added on demand, and the reads the document calculation and defaults use.
// Functions taking Db take the lock themselves; those taking a Connection run under the caller's.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "tally/books/tax_input.hpp"
#include "tally/core/calc.hpp"
#include "tally/store/connection.hpp"
#include "tally/store/cursor.hpp"
#include "tally/store/db.hpp"
#include "tally/store/error.hpp"

namespace tally::books {

// The business's rates as row objects, ordered by sort then id; archived ones only when asked.
[[nodiscard]] std::expected<nlohmann::json, store::DbError> query_tax_rates(store::Db& db, std::int64_t business_id,
                                                       bool include_archived);

// The checks of a TaxInput, touching no data: "Tax name is required", then
// "Tax rate must be a number between -100 and 100" (-100 < rate <= 100, read strictly).
[[nodiscard]] std::expected<void, store::DbError> validate_tax_input(const TaxInput& input);

// A new rate with the next sort value of the business; with is_default it becomes the only
// default. The new id.
[[nodiscard]] std::expected<std::int64_t, store::DbError> insert_tax_rate(store::Db& db, std::int64_t business_id,
                                                     const TaxInput& input);

// Name, rate, compound and default flag of one rate of the business (sort and archived_at
// kept). A rate the business does not have is "not found", and then no default is touched.
[[nodiscard]] std::expected<void, store::DbError> update_tax_rate(store::Db& db, std::int64_t business_id, std::int64_t rate_id,
                                             const TaxInput& input);

// Archives the rate and drops its default flag; "not found" when the business has no such rate.
[[nodiscard]] std::expected<void, store::DbError> archive_tax_rate(store::Db& db, std::int64_t business_id,
                                              std::int64_t rate_id);

// Adds the country preset's taxes whose lower-cased names no active rate of the business has,
// never as default, each insert under its own hold of the lock. The number added; 0 for a code
// not in the table.
[[nodiscard]] std::expected<std::int64_t, store::DbError> apply_tax_preset(store::Db& db, std::int64_t business_id,
                                                      std::string_view country);

// ---- For the document calculation and new-document defaults -----------------------------

// Every rate of the business, archived ones included, so saved documents keep their totals.
inline constexpr std::string_view calc_tax_rates_sql =
    "SELECT id, name, rate, compound FROM tax_rates WHERE business_id=?1";

// One row of calc_tax_rates_sql: the id as decimal text, the rate read strictly (0 when the
// stored text does not read), compound when the integer is not 0. A column of the wrong type
// is a database error.
[[nodiscard]] std::expected<core::CalcTaxRate, store::DbError> read_calc_tax_row(const store::Row& row);

// All rows of calc_tax_rates_sql through read_calc_tax_row.
[[nodiscard]] std::expected<std::vector<core::CalcTaxRate>, store::DbError> load_calc_tax_rates(store::Connection& conn,
                                                                           std::int64_t business_id);

// The id of the business's active default rate, if it has one.
[[nodiscard]] std::expected<std::optional<std::int64_t>, store::DbError> load_default_tax_rate_id(store::Connection& conn,
                                                                             std::int64_t business_id);

}  // namespace tally::books

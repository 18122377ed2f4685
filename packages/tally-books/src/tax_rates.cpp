// Tax rates: checks, writes, the preset import and the calculation's reader.
#include "tally/books/tax_rates.hpp"

#include <set>
#include <string>


#include "tally/books/tax_presets.hpp"
#include "tally/books/typed_limits.hpp"
#include "tally/core/case_map.hpp"
#include "tally/core/decimal.hpp"
#include "tally/core/text.hpp"
#include "tally/store/query.hpp"

namespace tally::books {

using namespace tally::store;
namespace {

// Matches on both ids, so a rate of another business counts as missing. Archived rates are found
// as well.
[[nodiscard]] std::expected<bool, DbError> business_has_rate(Connection& conn, std::int64_t business_id,
                                               std::int64_t rate_id) {
  auto rows = query_json_rows(conn, "SELECT 1 AS found FROM tax_rates WHERE id=?1 AND business_id=?2",
                              {rate_id, business_id});
  if (!rows) return std::unexpected(rows.error());
  return !rows->empty();
}

// Takes a connection rather than the Db, so it runs under the lock its caller already holds. A
// business without a default is no error: the update then changes no row.
[[nodiscard]] std::expected<void, DbError> clear_defaults(Connection& conn, std::int64_t business_id) {
  auto cleared = execute(conn, "UPDATE tax_rates SET is_default=0 WHERE business_id=?1", {business_id});
  if (!cleared) return std::unexpected(cleared.error());
  return {};
}

}  // namespace

// Ties in sort fall back to the id, which keeps the order the same from call to call.
[[nodiscard]] std::expected<nlohmann::json, DbError> query_tax_rates(Db& db, std::int64_t business_id,
                                                       bool include_archived) {
  auto conn = db.lock();
  if (include_archived)
    return query_json_rows_by_id(*conn, "SELECT * FROM tax_rates WHERE business_id=?1 ORDER BY sort, id",
                                 business_id);
  return query_json_rows_by_id(
      *conn, "SELECT * FROM tax_rates WHERE business_id=?1 AND archived_at IS NULL ORDER BY sort, id",
      business_id);
}

// Works on the input alone and touches no database, so the writers call it before they take the
// lock. The first failed check decides the message.
[[nodiscard]] std::expected<void, DbError> validate_tax_input(const TaxInput& input) {
  if (core::trim(input.name).empty()) return std::unexpected(DbError::message("Tax name is required"));
  if (auto e = too_long(input.name, max_label_text, "Tax name")) return std::unexpected(*e);
  // The range leaves out -100 but includes 100: "-99.99" and "100" pass, "-100" and "100.01" fail.
  // Negative rates are needed for withheld taxes such as "-10.6667". The text is trimmed here just
  // as it is when stored, so what was checked is what gets written.
  auto rate = core::parse_decimal_strict(core::trim(input.rate));
  if (!rate || *rate <= core::Decimal::from_i64(-100) || *rate > core::Decimal::from_i64(100))
    return std::unexpected(DbError::message("Tax rate must be a number between -100 and 100"));
  return {};
}

// Returns the new row's id. The lock is held from clearing the old default to reading
// last_insert_rowid, so another user of the connection cannot insert in between and change that
// id. Sort is one above the business's highest: after 1, 2 and 5 comes 6, and a first rate gets 1.
[[nodiscard]] std::expected<std::int64_t, DbError> insert_tax_rate(Db& db, std::int64_t business_id,
                                                     const TaxInput& input) {
  if (auto valid = validate_tax_input(input); !valid) return std::unexpected(valid.error());
  auto conn = db.lock();
  if (input.is_default) {
    if (auto cleared = clear_defaults(*conn, business_id); !cleared) return std::unexpected(cleared.error());
  }
  // Archived rates count for the next sort value, so a rate added later never sorts among them.
  auto inserted = execute(*conn,
                          "INSERT INTO tax_rates (business_id, name, rate, compound, is_default, sort) "
                          "VALUES (?1,?2,?3,?4,?5,(SELECT COALESCE(MAX(sort),0)+1 FROM tax_rates "
                          "WHERE business_id=?1))",
                          {business_id, core::trim(input.name), core::trim(input.rate), input.compound,
                           input.is_default});
  if (!inserted) return std::unexpected(inserted.error());
  return conn->last_insert_rowid();
}

// Replaces name, rate, compound and the default flag; sort and archived_at keep their values.
// Another rate's default flag is cleared only when this one is to become the default.
[[nodiscard]] std::expected<void, DbError> update_tax_rate(Db& db, std::int64_t business_id, std::int64_t rate_id,
                                             const TaxInput& input) {
  if (auto valid = validate_tax_input(input); !valid) return std::unexpected(valid.error());
  auto conn = db.lock();
  // Checked before the defaults are cleared: a wrong id must leave the business's default alone.
  auto exists = business_has_rate(*conn, business_id, rate_id);
  if (!exists) return std::unexpected(exists.error());
  if (!*exists) return std::unexpected(DbError::not_found());
  if (input.is_default) {
    if (auto cleared = clear_defaults(*conn, business_id); !cleared) return std::unexpected(cleared.error());
  }
  auto updated = execute(*conn,
                         "UPDATE tax_rates SET name=?3, rate=?4, compound=?5, is_default=?6 "
                         "WHERE id=?1 AND business_id=?2",
                         {rate_id, business_id, core::trim(input.name), core::trim(input.rate), input.compound,
                          input.is_default});
  if (!updated) return std::unexpected(updated.error());
  return {};
}

// The row stays, since documents and the calculation may still refer to its id; only the date is
// set. The default flag goes with it, so an archived rate is not left as the default. No changed
// row means the id is unknown to this business, which is reported as not found.
[[nodiscard]] std::expected<void, DbError> archive_tax_rate(Db& db, std::int64_t business_id,
                                              std::int64_t rate_id) {
  auto conn = db.lock();
  auto changed = execute(*conn,
                         "UPDATE tax_rates SET archived_at=datetime('now'), is_default=0 "
                         "WHERE id=?1 AND business_id=?2",
                         {rate_id, business_id});
  if (!changed) return std::unexpected(changed.error());
  if (*changed == 0) return std::unexpected(DbError::not_found());
  return {};
}

// Returns how many rates were added; an unknown country adds none and is not an error. The
// function holds no lock itself, because the query and each insert take their own. Repeating a
// preset skips names that are still active, but a name whose rate was archived is added again, as
// only active rates are looked at.
[[nodiscard]] std::expected<std::int64_t, DbError> apply_tax_preset(Db& db, std::int64_t business_id,
                                                      std::string_view country) {
  const TaxPreset* preset = find_tax_preset(country);
  if (preset == nullptr) return 0;
  auto active = query_tax_rates(db, business_id, false);
  if (!active) return std::unexpected(active.error());
  // Names are compared lower-cased with the full Unicode mapping, so an existing "vat" keeps "VAT"
  // from being added, whatever the two rates are.
  std::set<std::string> taken;
  for (const auto& row : *active)
    if (row["name"].is_string()) taken.insert(core::to_lower_full(row["name"].get<std::string>()));

  std::int64_t added = 0;
  for (const PresetTax& tax : preset->taxes) {
    // Only names already there before this run count: a preset never lists one name twice.
    if (taken.contains(core::to_lower_full(tax.name))) continue;
    // Imported rates are never the default, so applying a preset leaves the business's chosen
    // default alone.
    TaxInput input{.name = std::string(tax.name), .rate = std::string(tax.rate), .compound = tax.compound,
                   .is_default = false};
    auto id = insert_tax_rate(db, business_id, input);
    if (!id) return std::unexpected(id.error());
    ++added;
  }
  return added;
}

// Reads columns by position, so the query must select id, name, rate and compound in that order.
// Types are checked first, and a mismatch is an error. A rate text that does not parse is not: it
// becomes 0, and the row is kept.
[[nodiscard]] std::expected<core::CalcTaxRate, DbError> read_calc_tax_row(const Row& row) {
  static constexpr ValueType wanted[] = {ValueType::integer, ValueType::text, ValueType::text, ValueType::integer};
  for (int col = 0; col < 4; ++col) {
    if (auto typed = expect_type(row, col, wanted[col]); !typed) return std::unexpected(typed.error());
  }
  core::CalcTaxRate rate;
  rate.id = std::to_string(row.int64(0));
  rate.name = std::string(row.as_text(1));
  // Not trimmed again: every writer stores the rate trimmed.
  rate.rate = core::parse_decimal_strict(row.as_text(2)).value_or(core::Decimal());
  rate.compound = row.int64(3) != 0;
  return rate;
}

// Steps through the statement until it reports no further row. One failing row fails the whole
// load, so the calculation is not given a partial list of rates.
[[nodiscard]] std::expected<std::vector<core::CalcTaxRate>, DbError> load_calc_tax_rates(Connection& conn,
                                                                           std::int64_t business_id) {
  auto stmt = conn.prepare(calc_tax_rates_sql);
  if (!stmt) return std::unexpected(stmt.error());
  const Param params[] = {business_id};
  if (auto bound = stmt->bind(params); !bound) return std::unexpected(bound.error());
  std::vector<core::CalcTaxRate> rates;
  for (;;) {
    // Three outcomes: an error, false at the end of the rows, or true with a row ready to read.
    auto has_row = stmt->step();
    if (!has_row) return std::unexpected(has_row.error());
    if (!*has_row) return rates;
    auto rate = read_calc_tax_row(stmt->row());
    if (!rate) return std::unexpected(rate.error());
    rates.push_back(std::move(*rate));
  }
}

// None means the business has no active default, which is different from a failed query. Archived
// rates are excluded here as well, even though archiving already clears their flag.
[[nodiscard]] std::expected<std::optional<std::int64_t>, DbError> load_default_tax_rate_id(Connection& conn,
                                                                             std::int64_t business_id) {
  auto rows = query_json_rows_by_id(
      conn, "SELECT id FROM tax_rates WHERE business_id=?1 AND is_default=1 AND archived_at IS NULL LIMIT 1",
      business_id);
  if (!rows) return std::unexpected(rows.error());
  if (rows->empty()) return std::optional<std::int64_t>();
  return std::optional<std::int64_t>((*rows)[0]["id"].get<std::int64_t>());
}

}  // namespace tally::books

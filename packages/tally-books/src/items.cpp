// Items: lenient prices, search and archiving.
#include "tally/books/items.hpp"
#include "tally/books/typed_limits.hpp"

#include "tally/core/money.hpp"
#include "tally/core/text.hpp"
#include "tally/store/query.hpp"

namespace tally::books {

using records::Kind;

using namespace tally::store;
// Lists, saves and archives the items of a business, with every statement limited by business_id.
// Saving trims and checks the input, turns the typed price into decimal text and then updates or
// inserts. Archiving only sets or clears archived_at, which the list uses to hide items unless
// archived ones are asked for. An update or archive call that matches no row returns "not found".
[[nodiscard]] std::expected<nlohmann::json, DbError> query_items(Db& db, std::int64_t business_id,
                                                   std::string_view search, bool include_archived) {
  // "%" and "_" typed by the user stay wildcards: the search box is a plain filter.
  std::string pattern;
  // The two extra characters are the percent signs around the text; an empty search becomes "%%"
  // and matches every name.
  pattern.reserve(search.size() + 2);
  pattern.append("%").append(core::trim(search)).append("%");
  auto conn = db.lock();
  // COALESCE turns a missing description or sku into empty text, so the comparison gives false
  // instead of null.
  return query_json_rows(*conn,
                         "SELECT * FROM items WHERE business_id=?1 AND (?3 OR archived_at IS NULL) "
                         "AND (name LIKE ?2 OR COALESCE(description,'') LIKE ?2 OR COALESCE(sku,'') LIKE ?2) "
                         "ORDER BY name COLLATE NOCASE",
                         {business_id, pattern, include_archived});
}

// All checks and conversions finish before the lock is taken, so refused input never reaches the
// database. Returns the given id after an update and the new one after an insert.
[[nodiscard]] std::expected<std::int64_t, DbError> upsert_item(Db& db, std::int64_t business_id,
                                                 std::optional<std::int64_t> item_id,
                                                 const ItemInput& input) {
  const std::string_view name = core::trim(input.name);
  if (name.empty()) return std::unexpected(DbError::message("Item name is required"));
  // Lengths are measured on the text as typed, before trimming, so surrounding spaces count too.
  // The name gives no limit of its own and gets the default.
  if (auto e = first_too_long({{"Item name", input.name},
                               {"Description", input.description, max_long_text},
                               {"Unit", input.unit, max_label_text}}))
    return std::unexpected(*e);
  // Any typed price is stored: "1,234.50" becomes 1234.50 and unreadable text 0; only a number too
  // large to hold is refused, instead of becoming 0 as well.
  const auto price = core::try_parse_decimal_lenient(input.unit_price);
  if (!price) return std::unexpected(DbError::message("Unit price " + std::string(core::trim(input.unit_price)) + " is too large"));
  const std::string unit_price = price->to_string();
  std::string tax_ids;
  // The list of tax ids is written into one string, since it is kept in a single column.
  Kind<std::vector<std::string>>::write(tax_ids, input.tax_ids);

  auto conn = db.lock();
  if (item_id) {
    auto changed = execute(*conn,
                           "UPDATE items SET name=?3, description=?4, sku=?5, unit=?6, unit_price=?7, tax_ids=?8 "
                           "WHERE id=?1 AND business_id=?2",
                           {*item_id, business_id, name, core::trim_to_optional(input.description), core::trim_to_optional(input.sku),
                            core::trim_to_optional(input.unit), unit_price, tax_ids});
    if (!changed) return std::unexpected(changed.error());
    if (*changed == 0) return std::unexpected(DbError::not_found());
    return *item_id;
  }
  auto inserted = execute(*conn,
                          "INSERT INTO items (business_id, name, description, sku, unit, unit_price, tax_ids) "
                          "VALUES (?1,?2,?3,?4,?5,?6,?7)",
                          {business_id, name, core::trim_to_optional(input.description), core::trim_to_optional(input.sku),
                           core::trim_to_optional(input.unit), unit_price, tax_ids});
  if (!inserted) return std::unexpected(inserted.error());
  // Read while the lock is still held, because the value changes with the connection's next
  // insert.
  return conn->last_insert_rowid();
}

[[nodiscard]] std::expected<void, DbError> archive_item(Db& db, std::int64_t business_id, std::int64_t item_id,
                                          bool archived) {
  auto conn = db.lock();
  // Archiving an item again renews its time, and restoring one that isn't archived still matches
  // its row, so neither is reported as "not found".
  auto changed = execute(*conn,
                         "UPDATE items SET archived_at = CASE WHEN ?3 THEN datetime('now') ELSE NULL END "
                         "WHERE id=?1 AND business_id=?2",
                         {item_id, business_id, archived});
  if (!changed) return std::unexpected(changed.error());
  if (*changed == 0) return std::unexpected(DbError::not_found());
  return {};
}

}  // namespace tally::books

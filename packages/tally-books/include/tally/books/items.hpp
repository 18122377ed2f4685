// Items: the products and services of a business, with their price, unit and default tax rates.
// Each function takes the connection lock itself for its one statement.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "tally/records/records.hpp"
#include "tally/store/db.hpp"
#include "tally/store/error.hpp"

namespace tally::books {

using records::field;

// The `input` of save_item. Other keys (the page sends whole rows back) are ignored.
struct ItemInput {
  std::string name;
  std::optional<std::string> description;
  std::optional<std::string> sku;
  std::optional<std::string> unit;
  std::string unit_price;            // read leniently: whatever is typed is stored as a number
  std::vector<std::string> tax_ids;  // tax-rate ids as texts, kept in order and unchecked

  static constexpr std::string_view record_name = "ItemInput";
  static constexpr auto fields() {
    return std::tuple{field("name", &ItemInput::name),         field("description", &ItemInput::description),
                      field("sku", &ItemInput::sku),           field("unit", &ItemInput::unit),
                      field("unit_price", &ItemInput::unit_price), field("tax_ids", &ItemInput::tax_ids)};
  }
  bool operator==(const ItemInput&) const = default;
};

// The business's items whose name, description or SKU match `search` (SQL LIKE between "%"
// signs, after trimming), by name without regard to ASCII case; archived ones only when asked.
[[nodiscard]] std::expected<nlohmann::json, store::DbError> query_items(store::Db& db, std::int64_t business_id,
                                                   std::string_view search, bool include_archived);

// Inserts (no id) or updates the item; the item's id. "Item name is required" for a blank
// name; "not found" when the business has no item of that id.
[[nodiscard]] std::expected<std::int64_t, store::DbError> upsert_item(store::Db& db, std::int64_t business_id,
                                                 std::optional<std::int64_t> item_id,
                                                 const ItemInput& input);

// Archives (true) or restores (false) the item; "not found" when the business has no such item.
[[nodiscard]] std::expected<void, store::DbError> archive_item(store::Db& db, std::int64_t business_id, std::int64_t item_id,
                                          bool archived);

}  // namespace tally::books

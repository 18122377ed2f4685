// Result rows as JSON objects (the back end has no typed read records), and two column readers.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "tally/db/error.hpp"

struct sqlite3_stmt;

namespace tally::db {

// True for the columns whose TEXT holds JSON: a name ending in "_json", or exactly
// "extra_ids", "tax_ids" or "template".
bool is_json_column(std::string_view name);

bool is_valid_utf8(std::string_view bytes);

// Bytes that are not valid UTF-8 become U+FFFD, one for each such byte.
std::string to_valid_utf8(std::string_view bytes);

// The current row of a stepped statement: one member per column (a later column of the same
// name replaces an earlier one); NULL and BLOB → null, INTEGER → integer, REAL → number (null
// when not finite), TEXT → string, parsed as JSON in a JSON column when it parses.
nlohmann::json row_to_json(sqlite3_stmt* stmt);

// row_to_json for every row of one statement: the column names, their JSON flags and their key
// order are worked out once instead of once per row, which halves the cost of long lists.
// A caller that adds members of its own to every row (derived values) names them up front: they
// are then placed in key order with the columns while the row is built, instead of each being
// looked up and inserted afterwards. Such a member replaces a column of the same name.
class RowObjectReader {
public:
  explicit RowObjectReader(sqlite3_stmt* stmt, std::span<const std::string_view> extra_keys = {});
  // The current row of `stmt`, the statement this reader was made for; the extra members null.
  nlohmann::json read(sqlite3_stmt* stmt) const;
  // The same with the extra members' values, in the order of `extra_keys` (they are moved from).
  nlohmann::json read(sqlite3_stmt* stmt, std::span<nlohmann::json> extras) const;
  // The column whose value the member `name` holds (the last of equal names), or -1 when no
  // column gives that member.
  int column_of(std::string_view name) const;

private:
  struct Member {
    std::string name;
    int column;  // -1 for an extra member
    int extra;   // its index in extra_keys, for an extra member
    bool json;
  };
  std::vector<Member> members_;  // by name in ascending byte order, one per name
};

// Column `col` as an optional text: NULL → none, TEXT → the text; anything else is an error.
std::expected<std::optional<std::string>, DbError> read_optional_text(sqlite3_stmt* stmt, int col);

// A row of two columns: column 0 TEXT and column 1 INTEGER; anything else is an error.
std::expected<std::pair<std::string, std::int64_t>, DbError> read_text_int_row(sqlite3_stmt* stmt);

}  // namespace tally::db

// Result rows as JSON objects (the back end has no typed read records), and two column readers.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "tally/store/error.hpp"

struct sqlite3_stmt;

namespace tally::store {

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
class RowValues;

class RowObjectReader {
public:
  explicit RowObjectReader(sqlite3_stmt* stmt, std::span<const std::string_view> extra_keys = {});
  // The current row of `stmt`, the statement this reader was made for; the extra members null.
  nlohmann::json read(sqlite3_stmt* stmt) const;
  // The same with the extra members' values, in the order of `extra_keys` (they are moved from).
  nlohmann::json read(sqlite3_stmt* stmt, std::span<nlohmann::json> extras) const;
  // The row object of row `row` of `values`, captured from this reader's statement. When `slots`
  // is given (one per extra member), it receives where each extra member's value lies in the
  // object, for a caller that learns the values only later.
  nlohmann::json build(const RowValues& values, std::size_t row, std::span<nlohmann::json> extras,
                       nlohmann::json** slots = nullptr) const;
  // The column whose value the member `name` holds (the last of equal names), or -1 when no
  // column gives that member.
  int column_of(std::string_view name) const;
  std::size_t extra_count() const { return extra_count_; }
  // Appends the text of build(values, row, extras) as nlohmann::json's dump writes it, without
  // building the object.
  void write(const RowValues& values, std::size_t row, std::span<const nlohmann::json> extras, std::string& out) const;

private:
  struct Member {
    std::string name;
    int column;  // -1 for an extra member
    int extra;   // its index in extra_keys, for an extra member
    bool json;
  };
  std::vector<Member> members_;  // by name in ascending byte order, one per name
  // Every member, null. Copying it makes a row's nodes without comparing a key or rebalancing
  // the tree; the values are then filled in walking it in order.
  nlohmann::json shape_;
  std::size_t extra_count_ = 0;
};

// The values of result rows copied out of SQLite as they are, so that their row objects can be
// built after the statement has moved on: on other threads while this one goes on reading.
class RowValues {
public:
  // Appends the current row of `stmt`, every column.
  void capture(sqlite3_stmt* stmt);
  std::size_t size() const { return columns_ ? cells_.size() / static_cast<std::size_t>(columns_) : 0; }
  // One captured value, for a caller that sums or orders rows without building them: an INTEGER
  // (none for any other type), or a TEXT ("" for any other type).
  std::optional<std::int64_t> integer(std::size_t row, int column) const;
  std::string_view text(std::size_t row, int column) const;

private:
  friend class RowObjectReader;
  struct Cell {
    int type;            // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT or SQLITE_NULL (a BLOB is kept as NULL)
    std::uint32_t size;  // of a text (SQLite's texts stay below 2 GiB)
    union {
      std::int64_t integer;
      double real;
      std::size_t offset;  // of a text in bytes_
    };
  };
  int columns_ = 0;
  std::vector<Cell> cells_;
  std::string bytes_;
};

// The row objects of every captured row, in order, each with the extra members that
// `extras(row, values)` writes (null without it). With enough rows they are built on several
// threads, `extras` included: building the objects costs more than reading the rows. `slots`,
// when not empty, holds extra_count() places per row and receives where the extra members'
// values lie (see RowObjectReader::build).
using RowExtrasFn = std::function<void(std::size_t row, std::span<nlohmann::json> values)>;
nlohmann::json build_row_objects(const RowObjectReader& reader, const RowValues& values,
                                 const RowExtrasFn& extras = {}, std::span<nlohmann::json*> slots = {});

// JSON text already written, to be sent as it is.
struct JsonText {
  std::string text;
};

// The text of build_row_objects' array, byte for byte as nlohmann::json's dump writes it (compact,
// not ASCII-escaped, keys in ascending byte order), written straight from the captured values:
// for a list of thousands of rows this costs a fraction of building the objects and dumping
// them. `order`, when not empty, names the rows to write, in that order.
using RowExtrasWriteFn = std::function<void(std::size_t row, std::span<nlohmann::json> values)>;
JsonText write_row_objects(const RowObjectReader& reader, const RowValues& values, const RowExtrasWriteFn& extras = {},
                           std::span<const std::size_t> order = {});

// The text of `object` with further members whose values are written already (`extra`, by name),
// all in ascending byte order of their names, as the dump of the whole object would be.
JsonText write_object_with(const nlohmann::json& object, std::vector<std::pair<std::string, JsonText>> extra);

// A JSON value's text as the hosts send it: compact, not ASCII-escaped, invalid UTF-8 replaced.
std::string dump_json(const nlohmann::json& value);
// Appends `text` as a JSON string, as dump_json writes valid UTF-8: \" and \\, \b \t \n \f \r,
// \u00xx (lower case) for other controls below U+0020, every other byte as it is.
void write_json_string(std::string& out, std::string_view text);

// Column `col` as an optional text: NULL → none, TEXT → the text; anything else is an error.
[[nodiscard]] std::expected<std::optional<std::string>, DbError> read_optional_text(sqlite3_stmt* stmt, int col);

// A row of two columns: column 0 TEXT and column 1 INTEGER; anything else is an error.
[[nodiscard]] std::expected<std::pair<std::string, std::int64_t>, DbError> read_text_int_row(sqlite3_stmt* stmt);

}  // namespace tally::store

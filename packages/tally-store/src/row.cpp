// Conversion of SQLite result rows into JSON row objects.
#include "tally/store/row.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <future>
#include <thread>

#include <sqlite3.h>

#include "tally/core/json_depth.hpp"
#include "tally/store/cursor.hpp"

namespace tally::store {

namespace {

// Turns SQLite rows into JSON, either as nlohmann values or directly as text. A RowObjectReader
// works out the members of a statement's rows once, sorted by name and without duplicates; read
// then converts the current row of a live statement. RowValues instead copies rows out of SQLite,
// so that build and write can work on them after the statement has moved on, and build_row_objects
// can spread them over threads. Text is checked as UTF-8 on the way, with bad bytes replaced in
// row objects but refused by the strict readers at the end.
constexpr std::string_view replacement = "\xEF\xBF\xBD";

// Length of the valid UTF-8 sequence starting at s[i], or 0 when the byte there starts none.
std::size_t valid_sequence_length(std::string_view s, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  // Checks the bound as well, so a sequence cut off by the end of the text counts as invalid and
  // is not read past.
  const auto cont = [&](std::size_t k) { return k < s.size() && (byte(k) & 0xC0) == 0x80; };
  const unsigned char b = byte(i);
  if (b < 0x80) return 1;
  // 0xC0 and 0xC1 are left out because they could only begin overlong forms. They fall through to
  // the final 0, as does a continuation byte without a lead.
  if (b >= 0xC2 && b <= 0xDF) return cont(i + 1) ? 2 : 0;
  if (b >= 0xE0 && b <= 0xEF) {
    if (!cont(i + 1) || !cont(i + 2)) return 0;
    const unsigned char b1 = byte(i + 1);
    // E0 9F BF would spell U+07FF, which fits in two bytes.
    if (b == 0xE0 && b1 < 0xA0) return 0;  // overlong
    // ED A0 80 would spell U+D800, the first surrogate.
    if (b == 0xED && b1 > 0x9F) return 0;  // surrogate
    return 3;
  }
  if (b >= 0xF0 && b <= 0xF4) {
    if (!cont(i + 1) || !cont(i + 2) || !cont(i + 3)) return 0;
    const unsigned char b1 = byte(i + 1);
    if (b == 0xF0 && b1 < 0x90) return 0;  // overlong
    // F4 90 80 80 would spell U+110000, one past the last code point.
    if (b == 0xF4 && b1 > 0x8F) return 0;  // above U+10FFFF
    return 4;
  }
  return 0;
}

}  // namespace

// Alternates between skipping ASCII and checking one longer sequence, until the end or the first
// bad byte. Empty text is valid.
bool is_valid_utf8(std::string_view s) {
  std::size_t i = 0;
  for (;;) {
    // Stored text is mostly ASCII: eight bytes at a time until a byte with its high bit set.
    while (i + 8 <= s.size()) {
      std::uint64_t word;
      // Copied and not cast, because the text need not be aligned for a 64-bit read. The mask
      // tests the same bit in each byte, so byte order does not matter.
      std::memcpy(&word, s.data() + i, sizeof word);
      if (word & 0x8080808080808080ull) break;
      i += 8;
    }
    while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
    if (i == s.size()) return true;
    const std::size_t n = valid_sequence_length(s, i);
    if (n == 0) return false;
    i += n;
  }
}

// Decides by name alone which columns have their text parsed as JSON; the reader asks once per
// column when it is built.
bool is_json_column(std::string_view name) {
  return name.ends_with("_json") || name == "extra_ids" || name == "tax_ids" || name == "template";
}

// Replaces each byte that starts no valid sequence and moves on by one. A lone FF between "a" and
// "b" becomes one U+FFFD, while a cut-off E2 82 becomes two. The result can be up to three times
// as long as the input.
std::string to_valid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    if (const std::size_t n = valid_sequence_length(bytes, i)) {
      out.append(bytes.substr(i, n));
      i += n;
    } else {
      out.append(replacement);
      ++i;
    }
  }
  return out;
}

namespace {

std::string_view column_text(sqlite3_stmt* stmt, int col) { return Row(stmt).as_text(col); }

}  // namespace

namespace {

// The text goes from SQLite's buffer straight into the value: no copy when it is valid UTF-8,
// which it nearly always is. A JSON column nested too deep to handle safely (only a file written
// elsewhere, such as a restored archive, can hold one) stays its text, as text that does not
// parse does.
nlohmann::json text_value(std::string_view raw, bool json_column) {
  // Tested before parsing, since the parser would already build the nested value that this is
  // meant to avoid.
  json_column = json_column && !core::json_nests_deeper_than(raw);
  if (is_valid_utf8(raw)) {
    if (json_column) {
      auto parsed = nlohmann::json::parse(raw.begin(), raw.end(), nullptr, /*allow_exceptions=*/false);
      if (!parsed.is_discarded()) return parsed;
    }
    return nlohmann::json(raw);
  }
  std::string text = to_valid_utf8(raw);
  if (json_column) {
    auto parsed = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    // Parsing is tried again on the repaired text: a bad byte inside a JSON string does not cost
    // the column its structure.
    if (!parsed.is_discarded()) return parsed;
  }
  return nlohmann::json(std::move(text));
}

// JSON has no infinity or NaN, so those become null.
nlohmann::json real_value(double d) { return std::isfinite(d) ? nlohmann::json(d) : nlohmann::json(); }

nlohmann::json column_value(sqlite3_stmt* stmt, int col, bool json_column) {
  switch (sqlite3_column_type(stmt, col)) {
    case SQLITE_INTEGER: return static_cast<std::int64_t>(sqlite3_column_int64(stmt, col));
    case SQLITE_FLOAT: return real_value(sqlite3_column_double(stmt, col));
    case SQLITE_TEXT: return text_value(column_text(stmt, col), json_column);
    default: return nullptr;  // NULL and BLOB
  }
}

}  // namespace

// Prepares the member list and an object with null members, which read and build copy and fill.
// The reader keeps column indexes but not the statement, so it fits only statements with the same
// columns in the same order.
RowObjectReader::RowObjectReader(sqlite3_stmt* stmt, std::span<const std::string_view> extra_keys) {
  const int count = sqlite3_column_count(stmt);
  members_.reserve(static_cast<std::size_t>(count) + extra_keys.size());
  for (int col = 0; col < count; ++col) {
    const char* raw_name = sqlite3_column_name(stmt, col);
    std::string name = raw_name ? to_valid_utf8(raw_name) : std::string();
    const bool json = is_json_column(name);
    // A member has either a column or an index into the extras; the other one is -1.
    members_.push_back({std::move(name), col, -1, json});
  }
  // After the columns, so that an extra member wins over a column of its name.
  for (std::size_t i = 0; i < extra_keys.size(); ++i)
    members_.push_back({std::string(extra_keys[i]), -1, static_cast<int>(i), false});
  // Counted before duplicates go, because the indexes refer to the caller's full list of extras.
  extra_count_ = extra_keys.size();
  // Stable, so that of equal names the last one stays last; then only it is kept.
  std::stable_sort(members_.begin(), members_.end(),
                   [](const Member& a, const Member& b) { return a.name < b.name; });
  std::vector<Member> unique;
  unique.reserve(members_.size());
  for (std::size_t i = 0; i < members_.size(); ++i) {
    // Skips a member when the next has the same name. With a column "name" and an extra "name",
    // the column is dropped and the extra stays.
    if (i + 1 < members_.size() && members_[i + 1].name == members_[i].name) continue;
    unique.push_back(std::move(members_[i]));
  }
  members_ = std::move(unique);
  shape_ = nlohmann::json::object();
  auto& object = shape_.get_ref<nlohmann::json::object_t&>();
  // The members are already sorted, so each one belongs at the end and the hint saves the search.
  for (const Member& m : members_) object.emplace_hint(object.end(), m.name, nullptr);
}

nlohmann::json RowObjectReader::read(sqlite3_stmt* stmt) const { return read(stmt, {}); }

nlohmann::json RowObjectReader::read(sqlite3_stmt* stmt, std::span<nlohmann::json> extras) const {
  nlohmann::json row = shape_;
  // The object and members_ have the same names in the same order, so one iterator walks along
  // with the loop and no name is looked up. Both branches must reach the increment below.
  auto it = row.get_ref<nlohmann::json::object_t&>().begin();
  for (const Member& m : members_) {
    if (m.column >= 0) {
      it->second = column_value(stmt, m.column, m.json);
    } else if (static_cast<std::size_t>(m.extra) < extras.size()) {
      it->second = std::move(extras[static_cast<std::size_t>(m.extra)]);
    }
    ++it;
  }
  return row;
}

nlohmann::json RowObjectReader::build(const RowValues& values, std::size_t row, std::span<nlohmann::json> extras,
                                      nlohmann::json** slots) const {
  // Cells lie row after row: with 3 columns, row 2 starts at cell 6.
  const RowValues::Cell* cells = values.cells_.data() + row * static_cast<std::size_t>(values.columns_);
  nlohmann::json object = shape_;
  auto it = object.get_ref<nlohmann::json::object_t&>().begin();
  for (const Member& m : members_) {
    if (m.column >= 0) {
      const RowValues::Cell& cell = cells[m.column];
      switch (cell.type) {
        case SQLITE_INTEGER: it->second = cell.integer; break;
        case SQLITE_FLOAT: it->second = real_value(cell.real); break;
        case SQLITE_TEXT:
          it->second = text_value(std::string_view(values.bytes_).substr(cell.offset, cell.size), m.json);
          break;
        // NULL needs no assignment, because the shape's members start as null.
        default: break;
      }
    } else {
      if (static_cast<std::size_t>(m.extra) < extras.size())
        it->second = std::move(extras[static_cast<std::size_t>(m.extra)]);
      // Gives the caller the address of the extra's value for filling in later. It points into a
      // node of the object's map, so it survives moving the object but not copying it. An extra
      // that lost to a later one of its name gets no slot.
      if (slots) slots[m.extra] = &it->second;
    }
    ++it;
  }
  return object;
}

// A string as nlohmann::json's dump writes valid UTF-8 without ASCII escaping: the quote, the
// backslash and the control characters escaped (the short forms where JSON has them, else
// \u00xx in lower case), every other byte as it is.
void write_json_string(std::string& out, std::string_view s) {
  out += '"';
  // Start of the run not yet copied. Plain bytes only move the loop on; a byte to escape first
  // flushes the run, so ordinary text is appended in large pieces.
  std::size_t plain = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(s.data() + plain, i - plain);
    plain = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default: {
        static constexpr char hex[] = "0123456789abcdef";
        out += "\\u00";
        out += hex[c >> 4];
        out += hex[c & 0xF];
      }
    }
  }
  out.append(s.data() + plain, s.size() - plain);
  out += '"';
}

namespace {

void write_integer(std::string& out, std::int64_t v) {
  // The longest value, the smallest 64-bit integer, takes 20 characters with its sign.
  char buffer[24];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, v).ptr;
  out.append(buffer, end);
}

// The common values written directly; anything else (a float, a parsed JSON column, an object)
// by nlohmann::json itself.
void write_value(std::string& out, const nlohmann::json& v) {
  // Unsigned numbers are left to the library, since one above the signed range would come out
  // negative here. Text that is not valid UTF-8 goes there too, to have its bad bytes replaced.
  if (v.is_null()) out += "null";
  else if (v.is_number_integer() && !v.is_number_unsigned()) write_integer(out, v.get<std::int64_t>());
  else if (v.is_string() && is_valid_utf8(v.get_ref<const std::string&>())) write_json_string(out, v.get_ref<const std::string&>());
  else out += dump_json(v);
}

}  // namespace

std::string dump_json(const nlohmann::json& value) {
  // No indentation and no ASCII escaping. The replace handler matters: by default the library
  // throws on a string that is not valid UTF-8.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Writes the object that build would make, without making it. The members are already sorted and
// unique, so the text has the order the library's own dump would give.
void RowObjectReader::write(const RowValues& values, std::size_t row, std::span<const nlohmann::json> extras,
                            std::string& out) const {
  const RowValues::Cell* cells = values.cells_.data() + row * static_cast<std::size_t>(values.columns_);
  out += '{';
  for (std::size_t i = 0; i < members_.size(); ++i) {
    const Member& m = members_[i];
    if (i > 0) out += ',';
    write_json_string(out, m.name);  // made valid UTF-8 when the reader was built
    out += ':';
    if (m.column < 0) {
      if (static_cast<std::size_t>(m.extra) < extras.size()) write_value(out, extras[static_cast<std::size_t>(m.extra)]);
      else out += "null";
      continue;
    }
    const RowValues::Cell& cell = cells[m.column];
    switch (cell.type) {
      case SQLITE_INTEGER: write_integer(out, cell.integer); break;
      case SQLITE_FLOAT: out += dump_json(real_value(cell.real)); break;
      case SQLITE_TEXT: {
        const std::string_view text = std::string_view(values.bytes_).substr(cell.offset, cell.size);
        // Plain valid text goes straight from the captured bytes to the output. A JSON column is
        // parsed and written again, so its spacing and member order may differ from what was
        // stored.
        if (!m.json && is_valid_utf8(text)) write_json_string(out, text);
        else write_value(out, text_value(text, m.json));
        break;
      }
      default: out += "null"; break;
    }
  }
  out += '}';
}

// Writes the rows as one JSON array, in the given order of row numbers. An empty order means all
// rows as captured, not none.
JsonText write_row_objects(const RowObjectReader& reader, const RowValues& values, const RowExtrasWriteFn& extras,
                           std::span<const std::size_t> order) {
  const std::size_t count = order.empty() ? values.size() : order.size();
  JsonText out;
  // Most list rows take a few hundred bytes; growing the text by doubling costs little anyway.
  out.text.reserve(count * 256 + 2);
  out.text += '[';
  // One buffer serves all rows. write only reads it, so a value that the callback does not set
  // again carries over into the next row.
  std::vector<nlohmann::json> own(extras ? reader.extra_count() : 0);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t row = order.empty() ? i : order[i];
    if (i > 0) out.text += ',';
    if (extras) extras(row, own);
    reader.write(values, row, own, out.text);
  }
  out.text += ']';
  return out;
}

// Merges members already written as text into an object, in name order; where both have a name,
// the written one wins. From {a, c} and extras b and c come a, the extra b and the extra c.
JsonText write_object_with(const nlohmann::json& object, std::vector<std::pair<std::string, JsonText>> extra) {
  // The object's members come in name order, so the extras must as well for a single pass to merge
  // them.
  std::sort(extra.begin(), extra.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  JsonText out;
  out.text += '{';
  auto next = extra.begin();
  bool first = true;
  const auto member = [&](const std::string& name) {
    if (!first) out.text += ',';
    first = false;
    write_value(out.text, nlohmann::json(name));
    out.text += ':';
  };
  for (const auto& [name, value] : object.items()) {
    for (; next != extra.end() && next->first < name; ++next) {
      member(next->first);
      out.text += next->second.text;
    }
    // next is not advanced here, so the written member is put out by the inner loop of a later
    // member or by the loop after this one.
    if (next != extra.end() && next->first == name) continue;  // replaced by the written member
    member(name);
    write_value(out.text, value);
  }
  for (; next != extra.end(); ++next) {
    member(next->first);
    out.text += next->second.text;
  }
  out.text += '}';
  return out;
}

void RowValues::capture(sqlite3_stmt* stmt) {
  // Taken again with each row, and used to find rows in cells_, so the rows of one RowValues must
  // come from statements with the same number of columns.
  columns_ = sqlite3_column_count(stmt);
  for (int col = 0; col < columns_; ++col) {
    Cell cell{};
    cell.type = sqlite3_column_type(stmt, col);
    switch (cell.type) {
      case SQLITE_INTEGER: cell.integer = sqlite3_column_int64(stmt, col); break;
      case SQLITE_FLOAT: cell.real = sqlite3_column_double(stmt, col); break;
      case SQLITE_TEXT: {
        const std::string_view text = column_text(stmt, col);
        // An offset and not a pointer, because bytes_ may move as later rows are appended.
        cell.offset = bytes_.size();
        cell.size = static_cast<std::uint32_t>(text.size());
        bytes_.append(text);
        break;
      }
      // A blob is stored as NULL, which matches what column_value makes of one.
      default: cell.type = SQLITE_NULL; break;
    }
    cells_.push_back(cell);
  }
}

// Gives nothing for a cell that holds another type. The row and column are not checked, so the
// caller must keep them in range.
std::optional<std::int64_t> RowValues::integer(std::size_t row, int column) const {
  const Cell& cell = cells_[row * static_cast<std::size_t>(columns_) + static_cast<std::size_t>(column)];
  return cell.type == SQLITE_INTEGER ? std::optional<std::int64_t>(cell.integer) : std::nullopt;
}

// The view points into bytes_, so it is good only until the next capture. NULL and empty text look
// the same here.
std::string_view RowValues::text(std::size_t row, int column) const {
  const Cell& cell = cells_[row * static_cast<std::size_t>(columns_) + static_cast<std::size_t>(column)];
  return cell.type == SQLITE_TEXT ? std::string_view(bytes_).substr(cell.offset, cell.size) : std::string_view();
}

// Builds the objects in captured order, on several threads when there are enough rows. The extras
// callback may then run on different threads at once, for different rows, so it must not change
// shared state without a lock. slots is either empty or has room for extra_count() pointers per
// row, row after row.
nlohmann::json build_row_objects(const RowObjectReader& reader, const RowValues& values, const RowExtrasFn& extras,
                                 std::span<nlohmann::json*> slots) {
  const std::size_t count = values.size();
  const std::size_t per_row = reader.extra_count();
  // Sized in full beforehand: the threads write to separate elements, and the array never grows
  // and moves them.
  nlohmann::json::array_t rows(count);
  const auto build_range = [&](std::size_t from, std::size_t to) {
    // Each range has its own buffer, so threads do not share one. build moves the values out, so
    // the callback has to fill it again for each row.
    std::vector<nlohmann::json> own(extras ? per_row : 0);
    for (std::size_t i = from; i < to; ++i) {
      if (extras) extras(i, own);
      rows[i] = reader.build(values, i, own, slots.empty() ? nullptr : slots.data() + i * per_row);
    }
  };
  // A thread costs tens of microseconds to start; a row object a few. Below a few hundred rows
  // per thread it is not worth it.
  constexpr std::size_t rows_per_thread = 500;
  // hardware_concurrency may return 0 when the number is unknown.
  const std::size_t hardware = std::max(1u, std::thread::hardware_concurrency());
  // Rounded up, with at most four: 500 rows give 1 thread and 1200 give 3. No rows give 0, which
  // takes the direct path below.
  const std::size_t threads = std::min<std::size_t>({4, hardware, (count + rows_per_thread - 1) / rows_per_thread});
  if (threads <= 1) {
    build_range(0, count);
    return nlohmann::json(std::move(rows));
  }
  // Each part fills its own slots of `rows`; this thread builds the last part itself.
  std::vector<std::future<void>> parts;
  // Rounded up as well. For 1200 rows and 3 threads the step is 400: two parts start, for 0 to 400
  // and 400 to 800, and this thread builds 800 to 1200.
  const std::size_t step = (count + threads - 1) / threads;
  for (std::size_t from = 0; from + step < count; from += step)
    parts.push_back(std::async(std::launch::async, build_range, from, from + step));
  // If this throws, the futures wait for their threads when destroyed, and they go before rows, so
  // no thread writes into a freed array.
  build_range(parts.size() * step, count);
  for (auto& part : parts) part.get();  // rethrows what a part threw (out of memory)
  return nlohmann::json(std::move(rows));
}

int RowObjectReader::column_of(std::string_view name) const {
  // The binary search relies on the constructor having left members_ sorted by name.
  auto it = std::lower_bound(members_.begin(), members_.end(), name,
                             [](const Member& m, std::string_view n) { return m.name < n; });
  // An extra has column -1, so a column replaced by an extra of its name is reported as missing
  // too.
  return it != members_.end() && it->name == name ? it->column : -1;
}

// Builds a reader for this one row; a loop over many rows should keep one reader instead.
nlohmann::json row_to_json(sqlite3_stmt* stmt) { return RowObjectReader(stmt).read(stmt); }

// Three outcomes: text, an empty optional for NULL, and an error for another type or for invalid
// UTF-8. Unlike the row objects, it does not repair bad bytes, so the caller never takes altered
// text for what is stored.
[[nodiscard]] std::expected<std::optional<std::string>, DbError> read_optional_text(sqlite3_stmt* stmt, int col) {
  switch (sqlite3_column_type(stmt, col)) {
    case SQLITE_NULL: return std::optional<std::string>();
    case SQLITE_TEXT: {
      const std::string_view text = column_text(stmt, col);
      if (!is_valid_utf8(text)) {
        return std::unexpected(DbError::database("column " + std::to_string(col) +
                                                 " holds text that is not valid UTF-8"));
      }
      return std::optional<std::string>(std::string(text));
    }
    default:
      return std::unexpected(
          DbError::database("column " + std::to_string(col) + " does not hold text or NULL"));
  }
}

[[nodiscard]] std::expected<std::pair<std::string, std::int64_t>, DbError> read_text_int_row(sqlite3_stmt* stmt) {
  // Both types are checked before any value is read, because SQLite would otherwise convert: an
  // integer would pass as text, and NULL as 0.
  if (sqlite3_column_type(stmt, 0) != SQLITE_TEXT) {
    return std::unexpected(DbError::database("column 0 does not hold text"));
  }
  if (sqlite3_column_type(stmt, 1) != SQLITE_INTEGER) {
    return std::unexpected(DbError::database("column 1 does not hold an integer"));
  }
  const std::string_view text = column_text(stmt, 0);
  if (!is_valid_utf8(text)) {
    return std::unexpected(DbError::database("column 0 holds text that is not valid UTF-8"));
  }
  return std::pair<std::string, std::int64_t>(std::string(text), sqlite3_column_int64(stmt, 1));
}

}  // namespace tally::store

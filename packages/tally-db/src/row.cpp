// Conversion of SQLite result rows into JSON row objects.
#include "tally/db/row.hpp"

#include <cmath>

#include <sqlite3.h>

namespace tally::db {

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// Length of the valid UTF-8 sequence starting at s[i], or 0 when the byte there starts none.
std::size_t valid_sequence_length(std::string_view s, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const auto cont = [&](std::size_t k) { return k < s.size() && (byte(k) & 0xC0) == 0x80; };
  const unsigned char b = byte(i);
  if (b < 0x80) return 1;
  if (b >= 0xC2 && b <= 0xDF) return cont(i + 1) ? 2 : 0;
  if (b >= 0xE0 && b <= 0xEF) {
    if (!cont(i + 1) || !cont(i + 2)) return 0;
    const unsigned char b1 = byte(i + 1);
    if (b == 0xE0 && b1 < 0xA0) return 0;  // overlong
    if (b == 0xED && b1 > 0x9F) return 0;  // surrogate
    return 3;
  }
  if (b >= 0xF0 && b <= 0xF4) {
    if (!cont(i + 1) || !cont(i + 2) || !cont(i + 3)) return 0;
    const unsigned char b1 = byte(i + 1);
    if (b == 0xF0 && b1 < 0x90) return 0;  // overlong
    if (b == 0xF4 && b1 > 0x8F) return 0;  // above U+10FFFF
    return 4;
  }
  return 0;
}

}  // namespace

bool is_valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = valid_sequence_length(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

bool is_json_column(std::string_view name) {
  return name.ends_with("_json") || name == "extra_ids" || name == "tax_ids" || name == "template";
}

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

std::string_view column_text(sqlite3_stmt* stmt, int col) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, col));
  return text ? std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, col)))
              : std::string_view();
}

}  // namespace

nlohmann::json row_to_json(sqlite3_stmt* stmt) {
  nlohmann::json row = nlohmann::json::object();
  const int count = sqlite3_column_count(stmt);
  for (int col = 0; col < count; ++col) {
    const char* raw_name = sqlite3_column_name(stmt, col);
    const std::string name = raw_name ? to_valid_utf8(raw_name) : std::string();
    nlohmann::json value;
    switch (sqlite3_column_type(stmt, col)) {
      case SQLITE_INTEGER: value = static_cast<std::int64_t>(sqlite3_column_int64(stmt, col)); break;
      case SQLITE_FLOAT: {
        const double d = sqlite3_column_double(stmt, col);
        if (std::isfinite(d)) value = d;
        break;
      }
      case SQLITE_TEXT: {
        std::string text = to_valid_utf8(column_text(stmt, col));
        if (is_json_column(name)) {
          auto parsed = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
          if (!parsed.is_discarded()) {
            value = std::move(parsed);
            break;
          }
        }
        value = std::move(text);
        break;
      }
      default: break;  // NULL and BLOB
    }
    row[name] = std::move(value);
  }
  return row;
}

std::expected<std::optional<std::string>, DbError> read_optional_text(sqlite3_stmt* stmt, int col) {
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

std::expected<std::pair<std::string, std::int64_t>, DbError> read_text_int_row(sqlite3_stmt* stmt) {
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

}  // namespace tally::db

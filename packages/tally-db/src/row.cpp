// Conversion of SQLite result rows into JSON row objects.
#include "tally/db/row.hpp"

#include <algorithm>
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

namespace {

nlohmann::json column_value(sqlite3_stmt* stmt, int col, bool json_column) {
  switch (sqlite3_column_type(stmt, col)) {
    case SQLITE_INTEGER: return static_cast<std::int64_t>(sqlite3_column_int64(stmt, col));
    case SQLITE_FLOAT: {
      const double d = sqlite3_column_double(stmt, col);
      return std::isfinite(d) ? nlohmann::json(d) : nlohmann::json();
    }
    case SQLITE_TEXT: {
      const std::string_view raw = column_text(stmt, col);
      std::string text = is_valid_utf8(raw) ? std::string(raw) : to_valid_utf8(raw);
      if (json_column) {
        auto parsed = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
        if (!parsed.is_discarded()) return parsed;
      }
      return text;
    }
    default: return nullptr;  // NULL and BLOB
  }
}

}  // namespace

RowObjectReader::RowObjectReader(sqlite3_stmt* stmt) {
  const int count = sqlite3_column_count(stmt);
  for (int col = 0; col < count; ++col) {
    const char* raw_name = sqlite3_column_name(stmt, col);
    std::string name = raw_name ? to_valid_utf8(raw_name) : std::string();
    const bool json = is_json_column(name);
    columns_.push_back({col, std::move(name), json});
  }
  // Stable, so that of equal names the last column stays last; then only it is kept.
  std::stable_sort(columns_.begin(), columns_.end(),
                   [](const Column& a, const Column& b) { return a.name < b.name; });
  std::vector<Column> unique;
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    if (i + 1 < columns_.size() && columns_[i + 1].name == columns_[i].name) continue;
    unique.push_back(std::move(columns_[i]));
  }
  columns_ = std::move(unique);
}

nlohmann::json RowObjectReader::read(sqlite3_stmt* stmt) const {
  nlohmann::json row = nlohmann::json::object();
  auto& members = row.get_ref<nlohmann::json::object_t&>();
  // Names arrive in key order, so each member goes in at the end without a search.
  for (const Column& c : columns_) members.emplace_hint(members.end(), c.name, column_value(stmt, c.index, c.json));
  return row;
}

nlohmann::json row_to_json(sqlite3_stmt* stmt) { return RowObjectReader(stmt).read(stmt); }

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

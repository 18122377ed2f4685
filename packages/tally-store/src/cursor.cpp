// Typed reads of SQLite values for the layers above store.
#include "tally/store/cursor.hpp"

#include <algorithm>
#include <string>

#include <sqlite3.h>

namespace tally::store {

namespace {

// Typed reads over SQLite's value, column and function-call interfaces. Row and Value both map
// storage classes through this switch, so they report the same type for the same cell, and an
// unlisted code reads as null. The strict readers, text and integer_or_zero, test that type first;
// as_text, as_blob, int64 and real let SQLite convert instead. The string views that come back
// point into SQLite's buffers, so a caller must copy them before the statement steps, resets or
// converts that column again.
ValueType type_of(int sqlite_type) {
  switch (sqlite_type) {
    case SQLITE_INTEGER: return ValueType::integer;
    case SQLITE_FLOAT: return ValueType::real;
    case SQLITE_TEXT: return ValueType::text;
    case SQLITE_BLOB: return ValueType::blob;
    default: return ValueType::null;
  }
}

}  // namespace

ValueType Value::type() const { return value_ ? type_of(sqlite3_value_type(value_)) : ValueType::null; }

std::int64_t Value::integer_or_zero() const {
  return type() == ValueType::integer ? sqlite3_value_int64(value_) : 0;
}

std::optional<std::string_view> Value::text() const {
  if (type() != ValueType::text) return std::nullopt;
  const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(value_));
  // The length comes from SQLite and not from a terminator, so a zero byte inside the text
  // survives.
  return p ? std::string_view(p, static_cast<std::size_t>(sqlite3_value_bytes(value_))) : std::string_view();
}

int Row::column_count() const { return sqlite3_column_count(stmt_); }

ValueType Row::type(int col) const { return type_of(sqlite3_column_type(stmt_, col)); }

// A negative column gives a Value without a pointer, which type() reports as null.
Value Row::value(int col) const { return Value(col < 0 ? nullptr : sqlite3_column_value(stmt_, col)); }

std::int64_t Row::int64(int col) const { return sqlite3_column_int64(stmt_, col); }

double Row::real(int col) const { return sqlite3_column_double(stmt_, col); }

std::string_view Row::as_text(int col) const {
  // The pointer first: the byte count is of the text the conversion made.
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
  return p ? std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col))) : std::string_view();
}

std::string_view Row::as_blob(int col) const {
  // SQLite returns a null pointer for a zero-length blob too, so empty and NULL both give an empty
  // view.
  const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt_, col));
  return p ? std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col))) : std::string_view();
}

std::optional<std::string_view> Row::text(int col) const {
  // The type is read before as_text, because SQLite leaves a column's type undefined after a
  // conversion.
  if (type(col) != ValueType::text) return std::nullopt;
  return as_text(col);
}

std::int64_t Row::integer_or_zero(int col) const { return type(col) == ValueType::integer ? int64(col) : 0; }

std::string_view Row::name(int col) const {
  const char* n = sqlite3_column_name(stmt_, col);
  return n ? std::string_view(n) : std::string_view("?");
}

[[nodiscard]] std::expected<void, DbError> expect_type(const Row& row, int col, ValueType wanted) {
  if (row.type(col) == wanted) return {};
  const std::string_view what = wanted == ValueType::integer ? "an integer" : "text";
  return std::unexpected(DbError::database("column " + std::to_string(col) + " (" + std::string(row.name(col)) +
                                           ") does not hold " + std::string(what)));
}

int compare_nocase(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  // Folds ASCII letters only and stops at a shared zero byte, so "a\0z" and "a\0b" tie here and
  // their equal lengths make them equal, as under NOCASE.
  const int r = sqlite3_strnicmp(a.data(), b.data(), static_cast<int>(n));
  if (r != 0) return r;
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

Value FunctionCall::arg(int i) const { return Value(i >= 0 && i < argc_ ? argv_[i] : nullptr); }

void FunctionCall::result_text(std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the text before returning, so the caller's buffer may go
  // away afterwards.
  sqlite3_result_text(context_, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

void FunctionCall::result_error(std::string_view message) {
  sqlite3_result_error(context_, message.data(), static_cast<int>(message.size()));
}

const void* FunctionCall::kept_pointer(int i) const { return sqlite3_get_auxdata(context_, i); }

// SQLite owns the value from here and may call destroy even before this returns, so the caller
// must not use the pointer again.
void FunctionCall::keep_pointer(int i, void* value, void (*destroy)(void*)) {
  sqlite3_set_auxdata(context_, i, value, destroy);
}

}  // namespace tally::store

// Typed reads of SQLite values: the current row of a stepped statement (Row) and the arguments of
// an application SQL function (FunctionCall). Every other layer reads its rows through these, so
// that the SQLite C API is called inside store alone.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "tally/store/error.hpp"

struct sqlite3_stmt;
struct sqlite3_context;
struct sqlite3_value;

namespace tally::store {

// SQLite's storage classes, in the order an ORDER BY puts them (NULL first).
enum class ValueType { null, integer, real, text, blob };

// One value, valid while the row or the call it was read from is current. A value that is not
// there (a column the statement lacks) reads as NULL.
class Value {
public:
  explicit Value(sqlite3_value* value) : value_(value) {}

  ValueType type() const;
  bool is(ValueType t) const { return type() == t; }
  // An INTEGER as stored; 0 for any other type (the row objects' rule for a value that is not a
  // whole 64-bit number).
  std::int64_t integer_or_zero() const;
  // A TEXT as stored (bytes, not checked for UTF-8); none for any other type.
  std::optional<std::string_view> text() const;

private:
  sqlite3_value* value_;
};

// The current row of a stepped statement (Statement::row()); valid until the next step.
class Row {
public:
  explicit Row(sqlite3_stmt* stmt) : stmt_(stmt) {}

  int column_count() const;
  ValueType type(int col) const;
  bool is(int col, ValueType t) const { return type(col) == t; }
  Value value(int col) const;
  // SQLite's own conversions: an integer of any type (0 for NULL, a text's leading number), a
  // double, and the bytes of a text or blob ("" for NULL; a number as its text).
  std::int64_t int64(int col) const;
  double real(int col) const;
  std::string_view as_text(int col) const;
  std::string_view as_blob(int col) const;
  // A TEXT as stored (bytes, not checked for UTF-8); none for any other type.
  std::optional<std::string_view> text(int col) const;
  std::int64_t integer_or_zero(int col) const;
  // The column's name as the statement gives it ("?" when SQLite has none).
  std::string_view name(int col) const;

  // The statement under this row, for store's own readers (row objects, captured rows).
  sqlite3_stmt* handle() const { return stmt_; }

private:
  sqlite3_stmt* stmt_;
};

// Column `col` when it holds `wanted` (ValueType::integer or ValueType::text), else
// "column <col> (<name>) does not hold an integer" / "... does not hold text".
[[nodiscard]] std::expected<void, DbError> expect_type(const Row& row, int col, ValueType wanted);

// SQLite's NOCASE collation of two byte strings: ASCII letters folded, compared up to the shorter
// length (and up to a NUL byte, where SQLite's own comparison stops), then the shorter first.
int compare_nocase(std::string_view a, std::string_view b);

// One call of an application SQL function (Connection::define_function): its arguments, and its
// result or error.
class FunctionCall {
public:
  FunctionCall(sqlite3_context* context, int argc, sqlite3_value** argv) : context_(context), argc_(argc), argv_(argv) {}

  int arg_count() const { return argc_; }
  // Argument i; a NULL value past the last one.
  Value arg(int i) const;

  // The result: a text (copied), or an error that ends the statement with `message`.
  void result_text(std::string_view text);
  void result_error(std::string_view message);

  // A value the function derived from argument i in an earlier call of the same statement. SQLite
  // keeps it while the argument stays the same (a bound parameter or a literal); none otherwise.
  template <class T>
  const T* kept(int i) const {
    return static_cast<const T*>(kept_pointer(i));
  }
  // Keeps a copy for the next calls. SQLite may drop it at once (even inside this call), so the
  // caller goes on with its own value, never with the kept one.
  template <class T>
  void keep(int i, const T& value) {
    keep_pointer(i, new T(value), [](void* v) { delete static_cast<T*>(v); });
  }

private:
  const void* kept_pointer(int i) const;
  void keep_pointer(int i, void* value, void (*destroy)(void*));
  sqlite3_context* context_;
  int argc_;
  sqlite3_value** argv_;
};

}  // namespace tally::store

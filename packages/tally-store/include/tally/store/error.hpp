// The data layer's error value. Its text is what the page shows; the commands wrap it in AppError.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace tally::store {

class DbError {
public:
  enum class Kind {
    database,   // SQLite or this wrapper: "database error: {}"
    data,       // JSON encoding or decoding: "data error: {}"
    not_found,  // a one-row query found none: "not found"
    message,    // a sentence of the program, shown unchanged
  };

  static DbError database(std::string detail) { return {Kind::database, std::move(detail)}; }
  static DbError data(std::string detail) { return {Kind::data, std::move(detail)}; }
  static DbError not_found() { return {Kind::not_found, {}}; }
  static DbError message(std::string sentence) { return {Kind::message, std::move(sentence)}; }

  Kind kind() const { return kind_; }
  // The wrapped source's message (database, data) or the sentence (message); empty for not found.
  const std::string& detail() const { return detail_; }
  std::string text() const;

  bool operator==(const DbError&) const = default;

private:
  DbError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}
  Kind kind_;
  std::string detail_;
};

}  // namespace tally::store

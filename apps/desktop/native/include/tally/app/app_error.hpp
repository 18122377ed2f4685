// The error every command returns: a data-layer failure or one of the program's own texts. Its
// text is the whole error reply the page shows; nothing else of a failure reaches the page.
#pragma once

#include <string>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "tally/store/error.hpp"

namespace tally::app {

using store::DbError;

class AppError {
public:
  enum class Kind {
    database,      // a DbError: its own text
    pdf_template,  // "PDF template error: {}"
    pdf_export,    // "PDF export error: {}"
    mail,          // a mail problem found before sending: the message unchanged
    mail_send,     // "Could not send email: {}"
    file,          // "File error: {}"
    message,       // a sentence of the program, shown unchanged
  };

  // Implicit on purpose: a data-layer failure propagates out of a command with `return
  // std::unexpected(err)` unchanged.
  AppError(DbError err) : kind_(Kind::database), db_(std::move(err)) {}

  static AppError pdf_template(std::string detail) { return {Kind::pdf_template, std::move(detail)}; }
  static AppError pdf_export(std::string detail) { return {Kind::pdf_export, std::move(detail)}; }
  static AppError mail(std::string sentence) { return {Kind::mail, std::move(sentence)}; }
  static AppError mail_send(std::string reason) { return {Kind::mail_send, std::move(reason)}; }
  static AppError file(std::string detail) { return {Kind::file, std::move(detail)}; }
  static AppError file(const std::error_code& ec) { return {Kind::file, ec.message()}; }
  static AppError message(std::string sentence) { return {Kind::message, std::move(sentence)}; }

  Kind kind() const { return kind_; }
  // The wrapped DbError; meaningful only for Kind::database.
  const DbError& db_error() const { return db_; }
  std::string text() const;

private:
  AppError(Kind kind, std::string detail)
      : kind_(kind), db_(DbError::message({})), detail_(std::move(detail)) {}
  Kind kind_;
  DbError db_;
  std::string detail_;
};

// The error reply of a failed command: its text as one JSON string.
nlohmann::json app_error_to_invoke_error(AppError err);

}  // namespace tally::app

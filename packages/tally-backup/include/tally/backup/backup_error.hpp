// The error of the backup and restore steps. Its text is what the page shows; the commands turn
// it into their AppError of the same kind and text.
#pragma once

#include <string>
#include <system_error>
#include <utility>

#include "tally/store/error.hpp"

namespace tally::backup {

class BackupError {
public:
  enum class Kind {
    database,  // a DbError: its own text
    file,      // "File error: {}" with the system's or the reader's text
    message,   // a sentence shown unchanged ("Backup archive error: …" included)
  };

  BackupError(store::DbError err) : kind_(Kind::database), db_(std::move(err)) {}
  static BackupError file(std::string detail) { return {Kind::file, std::move(detail)}; }
  static BackupError file(const std::error_code& ec) { return {Kind::file, ec.message()}; }
  static BackupError message(std::string sentence) { return {Kind::message, std::move(sentence)}; }
  // "Backup archive error: {}" around a ZIP reader's or writer's text.
  static BackupError archive(const std::string& reason) { return message("Backup archive error: " + reason); }

  Kind kind() const { return kind_; }
  const store::DbError& db_error() const { return db_; }
  // The file error's detail or the sentence; empty for a database error.
  const std::string& detail() const { return detail_; }
  std::string text() const;

private:
  BackupError(Kind kind, std::string detail)
      : kind_(kind), db_(store::DbError::message({})), detail_(std::move(detail)) {}
  Kind kind_;
  store::DbError db_;
  std::string detail_;
};

}  // namespace tally::backup

// Texts of backup errors.
#include "tally/backup/backup_error.hpp"

namespace tally::backup {

std::string BackupError::text() const {
  switch (kind_) {
    case Kind::database: return db_.text();
    case Kind::file: return "File error: " + detail_;
    case Kind::message: break;
  }
  return detail_;
}

}  // namespace tally::backup

// The check a database unpacked from a backup archive passes before anything of the live data
// is touched.
#pragma once

#include <expected>
#include <filesystem>

#include "tally/store/error.hpp"

namespace tally::store {

// Opens the file read-only (nothing is written to it or beside it) and requires, in this order:
// SQLite's integrity check answering "ok" ("Backup file failed integrity check"); then a
// `businesses` table, a schema version this program knows (1 today) and none of the triggers or views that our schema lacks
// ("This file is not a Tallyvane backup"). A file SQLite cannot read fails with its text.
//
// A file of another schema version or with triggers of its own would run foreign code paths
// against our statements once it is live, so it is refused before the copy, not after.
std::expected<void, DbError> check_staged_database(const std::filesystem::path& file);

}  // namespace tally::store

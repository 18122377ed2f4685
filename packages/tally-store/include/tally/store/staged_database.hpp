// The check a database unpacked from a backup archive passes before anything of the live data
// is touched.
#pragma once

#include <expected>
#include <filesystem>

#include "tally/store/error.hpp"

namespace tally::store {

// Opens the file read-only (nothing is written to it or beside it) and requires a `businesses`
// table, a schema version this program knows (1 today) and none of the triggers or views that
// our schema lacks ("This file is not a Tallyvane backup"). A file SQLite cannot read fails with
// its text. The integrity check is restore_database_from_file's, just before the copy: running it
// here as well would read the whole file twice.
//
// A file of another schema version or with triggers of its own would run foreign code paths
// against our statements once it is live, so it is refused before the copy, not after.
std::expected<void, DbError> check_staged_database(const std::filesystem::path& file);

}  // namespace tally::store

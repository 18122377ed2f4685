// The check a database unpacked from a backup archive passes before anything of the live data
// is touched.
#pragma once

#include <expected>
#include <filesystem>

#include "tally/store/error.hpp"

namespace tally::store {

// Opens the file read-only (nothing is written to it or beside it) and requires a `businesses`
// table, a schema version this program knows (1 today), none of the triggers or views that our
// schema lacks, and the very schema of that version: every table and index the migrations up to
// it make, each made by the same statement (so with the same columns and constraints), and no
// other table; another index only when it is one of the program's read indexes as
// create_read_indexes makes it, or a plain one (not unique, not partial, over columns in a
// built-in collation), which can change no statement's outcome. Anything else is "This file
// is not a Tallyvane backup"; a file SQLite cannot read fails with its text. The integrity check is restore_database_from_file's, just before the copy: running it
// here as well would read the whole file twice.
//
// A file of another schema version, with triggers of its own or with tables that differ from
// ours would run foreign code paths against our statements (or answer SQLite's errors to every
// screen) once it is live, so it is refused before the copy, not after.
[[nodiscard]] std::expected<void, DbError> check_staged_database(const std::filesystem::path& file);

}  // namespace tally::store

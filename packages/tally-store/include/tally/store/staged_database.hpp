// The check a database unpacked from a backup archive passes before anything of the live data
// is touched.
#pragma once

#include <expected>
#include <filesystem>

#include "tally/store/connection.hpp"
#include "tally/store/error.hpp"

namespace tally::store {

// Opens the file read-only (nothing is written to it or beside it) and requires a `businesses`
// table, a schema version this program knows (1 today), none of the triggers or views that our
// schema lacks, and the very schema of that version: every table and index the migrations up to
// it make, each made by the same statement (so with the same columns and constraints), and no
// other table; another index only when it is one of the program's read indexes as
// create_read_indexes makes it, or a plain one (not unique, not partial, over columns in a
// built-in collation), which can change no statement's outcome, and text kept in UTF-8 as ours
// is (the header's text-encoding field exactly 1, as SQLite writes it). Anything else, and a file
// SQLite finds is no database, is "This file is not a Tallyvane backup"; one SQLite finds damaged
// is "Backup file failed integrity check"; a file that cannot be opened or read fails with
// SQLite's text. The integrity check is restore_database_from_file's, just before the copy:
// running it here as well would read the whole file twice. So is the page size's, which must be
// the live file's.
//
// A file of another schema version, with triggers of its own or with tables that differ from
// ours would run foreign code paths against our statements (or answer SQLite's errors to every
// screen) once it is live, so it is refused before the copy, not after.
//
// A file in another text encoding would be copied page for page into the live file, whose
// connection then refuses every statement ("attached databases must use the same text encoding
// as main database") until the program starts again.
[[nodiscard]] std::expected<void, DbError> check_staged_database(const std::filesystem::path& file);

// SQLite's failure on a staged file, as the restore answers it: "file is not a database" is
// "This file is not a Tallyvane backup" and "database disk image is malformed" is "Backup file
// failed integrity check": the archive is at fault, and SQLite's words would not say so. Any
// other failure (the file cannot be opened, the disk fails) keeps SQLite's text. `conn` is the
// connection that failed.
DbError staged_file_error(const Connection& conn, DbError error);

}  // namespace tally::store

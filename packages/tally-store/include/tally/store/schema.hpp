// The database file's format: the schema versions, the migration run at every start, and the
// restore of a staged backup database into the live connection.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string_view>

#include "tally/store/connection.hpp"
#include "tally/store/db.hpp"
#include "tally/store/error.hpp"

namespace tally::store {

struct Migration {
  std::int64_t version;
  std::string_view sql;
};

// The migration list, oldest first. A released entry is never changed; a schema change is a new
// entry with the next number.
std::span<const Migration> migrations();

// Brings the database to the newest version. Each pending entry runs with the raise of
// `user_version` in one transaction; a failing entry is rolled back and later ones are not tried.
// A version at or above the newest (a newer program's file) is left as it is.
[[nodiscard]] std::expected<void, DbError> migrate(Connection& conn);

// Creates the indexes that only speed up reads (the aging report's open invoices, the figures of
// the dashboard and the sales reports) when they are missing, in one
// transaction. Files of another schema version are left as they are. The schema version does not
// change: a file with or without them opens and restores alike.
[[nodiscard]] std::expected<void, DbError> create_read_indexes(Connection& conn);

// Copies the whole of `from` into `into`, page for page (SQLite's online backup). No page is read
// as records, so a damaged file copies as it is.
[[nodiscard]] std::expected<void, DbError> copy_database(Connection& from, Connection& into);

// Writes a compacted copy of the database into a new file (SQLite's VACUUM INTO): every record is
// read, so a damaged file fails instead of being copied. The path's text is made valid UTF-8.
[[nodiscard]] std::expected<void, DbError> vacuum_into(Connection& from, const std::filesystem::path& file);

// Checks a database file unpacked from a backup archive and copies it page by page into the
// live connection (which is never replaced), then migrates it. The checks run on a connection of
// their own without the lock; the lock is held only to compare the page sizes (a file of another
// page size than the live one is "This file is not a Tallyvane backup"), for the copy and for the
// migration. When the
// migration fails, the previous content is copied back and the migration's error returned.
[[nodiscard]] std::expected<void, DbError> restore_database_from_file(Db& live,
                                                        const std::filesystem::path& staged);

}  // namespace tally::store

// The kept reports and dashboards computed again after a write, on a reading connection of their
// own, so that the next call finds them kept instead of reading a year of lines while the user
// waits.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>

#include "tally/books/dashboard.hpp"
#include "tally/books/report_cache.hpp"
#include "tally/store/db.hpp"
#include "tally/store/error.hpp"

namespace tally::books {

// The reading connection for refresh_kept: `file` opened read-only, with a small page cache (every
// commit of another connection empties it, and the pages it reads are in the system's file cache).
[[nodiscard]] std::expected<store::Connection, store::DbError> open_kept_reader(const std::filesystem::path& file);

// Computes again, on `reader`, each reply `reports` and `dashboards` hold for today that is not
// kept for the content version `db` has now, the most recently asked first, and keeps it under
// that version. `reader` is another connection to `db`'s file that never writes: the commands
// go on over `db` meanwhile, which is held only to read its version and to keep each reply.
//
// Why a reply kept here is never stale: the version V is read on `db`, and the reader's read
// transaction (its snapshot) begins after that, under the same hold of `db`'s lock. A kept reply
// is answered only while `db`'s version is still V, that is while nothing has been written since
// V was read, so the snapshot, taken within that span, holds exactly V's content. Any write
// meanwhile (this process's, another process's, a restore's copy) gives another version, and
// what is kept under V is never answered again. Each reply is kept under `db`'s lock after its
// version is read again: once it has moved on, the round stops (the write's own round will
// follow) without replacing what a call kept for the newer content.
//
// Stops early, without error, once `stopping` answers true. Returns how many replies it kept.
[[nodiscard]] std::expected<std::size_t, store::DbError> refresh_kept(store::Db& db, store::Db& reader, ReportCache& reports,
                                                        DashboardCache& dashboards,
                                                        const std::function<bool()>& stopping);

}  // namespace tally::books

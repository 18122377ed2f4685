// The restore of a backup archive.
#include "tally/backup/restore.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <system_error>
#include <utility>

#include "tally/backup/folder_use.hpp"
#include "tally/backup/leftovers.hpp"
#include "tally/backup/private_dir.hpp"
#include "tally/backup/zip_reader.hpp"
#include "tally/store/schema.hpp"
#include "tally/store/staged_database.hpp"
#include "tally/store/row.hpp"
#include "unique_fd.hpp"

namespace tally::backup {

namespace fs = std::filesystem;

namespace {

constexpr const char* not_a_backup = "This file is not a Tallyvane backup";

// Room left on the staging disk after unpacking, for the database copy and everything else.
constexpr std::uint64_t disk_reserve = 64ull << 20;
// Deflate shrinks nothing by more than about 1,032 to 1; entries that unpack to more than this
// times the archive's own size share their data (a crafted archive) and are refused.
constexpr std::uint64_t max_ratio = 1100;

std::error_code last_errno() { return {errno, std::generic_category()}; }

bool is_drive(std::string_view part) {
  return part.size() >= 2 && part[1] == ':' &&
         ((part[0] >= 'A' && part[0] <= 'Z') || (part[0] >= 'a' && part[0] <= 'z'));
}

// A staged name that SQLite would take for the database's own journal or write-ahead log and
// replay into it when it is opened: such entries are never unpacked.
bool is_database_companion(const std::vector<std::string>& parts) {
  return parts.size() == 1 &&
         (parts[0] == "tallyvane.db-wal" || parts[0] == "tallyvane.db-shm" || parts[0] == "tallyvane.db-journal");
}

[[nodiscard]] std::expected<void, BackupError> write_all(int fd, std::span<const char> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(BackupError::file(last_errno()));
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

fs::path joined(const fs::path& base, const std::vector<std::string>& parts) {
  fs::path out = base;
  for (const auto& part : parts) out /= part;
  return out;
}

// An entry's data streamed into a new file at `target` (its folders made first).
[[nodiscard]] std::expected<void, BackupError> unpack_entry(const ZipReader& reader, const ZipEntry& entry, std::uint64_t data_offset,
                                              const fs::path& target) {
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  if (ec) return std::unexpected(BackupError::file(ec));
  UniqueFd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!out) return std::unexpected(BackupError::file(last_errno()));
  auto copied = reader.read_entry(entry, data_offset, [&](std::span<const char> bytes) { return write_all(out.get(), bytes); });
  if (!copied) return std::unexpected(copied.error());
  if (!out.close()) return std::unexpected(BackupError::file(last_errno()));
  return {};
}

// Unpacks the archive into `staging`, the database member first: it is checked
// (check_staged_database) before any other entry is written, so an archive whose database is not
// ours is refused before a large entry beside it is unpacked. Every entry is opened (its header
// checked) before anything is written, so an unreadable entry fails the archive as a whole.
[[nodiscard]] std::expected<void, BackupError> unpack(const ZipReader& reader, const fs::path& staging) {
  // The declared sizes bound what reading may write (the reader refuses more), so the whole
  // unpack is checked against the free space before anything is written.
  struct statvfs vfs {};
  if (::statvfs(staging.c_str(), &vfs) != 0) return std::unexpected(BackupError::file(last_errno()));
  const std::uint64_t free_bytes = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  std::uint64_t declared = 0;
  for (const auto& entry : reader.entries()) {
    if (!entry.is_folder()) declared += std::min<std::uint64_t>(entry.size, UINT64_MAX - declared);
  }
  if (declared / max_ratio > reader.file_size())
    return std::unexpected(BackupError::archive("the archive unpacks to far more data than it holds"));
  if (declared + disk_reserve > free_bytes)
    return std::unexpected(BackupError::file("not enough free disk space to unpack the backup"));

  const auto& entries = reader.entries();
  std::vector<std::uint64_t> data_offsets;
  data_offsets.reserve(entries.size());
  // The database member is the entry named exactly "tallyvane.db"; of several, the last, as
  // unpacking in order would have left it.
  std::optional<std::size_t> database;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    auto data_offset = reader.open_entry(entries[i]);
    if (!data_offset) return std::unexpected(data_offset.error());
    data_offsets.push_back(*data_offset);
    if (entries[i].name == "tallyvane.db") database = i;
  }
  if (!database) return std::unexpected(BackupError::message(not_a_backup));

  const fs::path staged_db = staging / "tallyvane.db";
  if (auto done = unpack_entry(reader, entries[*database], data_offsets[*database], staged_db); !done) return done;
  if (auto checked = store::check_staged_database(staged_db); !checked) return std::unexpected(checked.error());

  for (std::size_t i = 0; i < entries.size(); ++i) {
    const ZipEntry& entry = entries[i];
    auto parts = safe_entry_path(entry.name);
    // Nothing else may land on the checked database ("./tallyvane.db", a second copy).
    if (!parts || is_database_companion(*parts) || (parts->size() == 1 && (*parts)[0] == "tallyvane.db")) continue;
    const fs::path target = joined(staging, *parts);
    if (entry.is_folder()) {
      std::error_code ec;
      fs::create_directories(target, ec);
      if (ec) return std::unexpected(BackupError::file(ec));
      continue;
    }
    if (auto done = unpack_entry(reader, entry, data_offsets[i], target); !done) return done;
  }
  return {};
}

// Staged files copied next to their places under temporary names, put in place all at once
// after the database; removed unless that happened.
class PendingFiles {
public:
  PendingFiles() = default;
  PendingFiles(const PendingFiles&) = delete;
  PendingFiles& operator=(const PendingFiles&) = delete;
  ~PendingFiles() {
    for (auto& [temp, final_path] : moves_) ::unlink(temp.c_str());
  }

  // Copies every regular file below `from` to the same place below `to`. Folders missing under
  // `to` are created; a link or a file where a folder belongs stops the copy (a link is never
  // followed out of the data folder).
  [[nodiscard]] std::expected<void, BackupError> prepare(const fs::path& from, const fs::path& to, const std::string& shown) {
    std::error_code ec;
    fs::directory_iterator it(from, ec);
    if (ec) return std::unexpected(BackupError::file(ec));
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
      if (ec) return std::unexpected(BackupError::file(ec));
      const auto name = it->path().filename();
      const fs::path target = to / name;
      const std::string shown_name = shown + "/" + store::to_valid_utf8(name.string());
      const auto kind = it->symlink_status(ec).type();
      if (ec) return std::unexpected(BackupError::file(ec));
      struct stat there {};
      const bool exists = ::lstat(target.c_str(), &there) == 0;
      if (kind == fs::file_type::directory) {
        if (!exists) {
          if (::mkdir(target.c_str(), 0777) != 0) return std::unexpected(BackupError::file(last_errno()));
        } else if (!S_ISDIR(there.st_mode)) {
          return std::unexpected(BackupError::file(shown_name + " is in the way of a folder of the backup"));
        }
        if (auto done = prepare(it->path(), target, shown_name); !done) return done;
      } else if (kind == fs::file_type::regular) {
        if (exists && S_ISDIR(there.st_mode))
          return std::unexpected(BackupError::file(shown_name + " is a folder where the backup has a file"));
        if (auto done = copy_beside(it->path(), target); !done) return done;
      }
    }
    return {};
  }

  // Each rename replaces the entry itself (a link at that place included), never what it points to.
  [[nodiscard]] std::expected<void, BackupError> commit() {
    while (!moves_.empty()) {
      auto& [temp, final_path] = moves_.back();
      if (::rename(temp.c_str(), final_path.c_str()) != 0) return std::unexpected(BackupError::file(last_errno()));
      moves_.pop_back();
    }
    return {};
  }

private:
  [[nodiscard]] std::expected<void, BackupError> copy_beside(const fs::path& from, const fs::path& target) {
    UniqueFd in(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!in) return std::unexpected(BackupError::file(last_errno()));
    std::string temp = (target.parent_path() / (std::string(pending_file_prefix) + "XXXXXX")).string();
    UniqueFd out(::mkstemp(temp.data()));
    if (!out) return std::unexpected(BackupError::file(last_errno()));
    moves_.emplace_back(temp, target.string());
    std::vector<char> buf(256 * 1024);
    for (;;) {
      const ssize_t n = ::read(in.get(), buf.data(), buf.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::unexpected(BackupError::file(last_errno()));
      if (n == 0) break;
      if (auto ok = write_all(out.get(), std::span<const char>(buf.data(), static_cast<std::size_t>(n))); !ok) return ok;
    }
    if (!out.close()) return std::unexpected(BackupError::file(last_errno()));
    return {};
  }

  std::vector<std::pair<std::string, std::string>> moves_;
};

}  // namespace

std::optional<std::vector<std::string>> safe_entry_path(std::string_view name) {
  if (name.find('\0') != std::string_view::npos || name.find('\\') != std::string_view::npos) return std::nullopt;
  if (name.starts_with('/')) return std::nullopt;
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= name.size()) {
    const std::size_t slash = std::min(name.find('/', start), name.size());
    const std::string_view part = name.substr(start, slash - start);
    start = slash + 1;
    if (part.empty() || part == ".") continue;
    if (part == ".." || (parts.empty() && is_drive(part))) return std::nullopt;
    parts.emplace_back(part);
  }
  if (parts.empty()) return std::nullopt;
  return parts;
}

[[nodiscard]] std::expected<std::string, BackupError> restore_backup(const BackupSource& source, const fs::path& archive,
                                                       const Clock& clock) {
  // Opened first: the pruning below and anything else that deletes it later no longer matters.
  UniqueFd file(::open(archive.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) return std::unexpected(BackupError::file(last_errno()));
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) return std::unexpected(BackupError::file(last_errno()));
  if (!S_ISREG(st.st_mode)) return std::unexpected(BackupError::file(std::error_code(EISDIR, std::generic_category())));

  std::error_code ec;
  const fs::path data_dir = fs::absolute(source.data_dir, ec);
  if (ec) return std::unexpected(BackupError::file(ec));
  const fs::path safety_folder = data_dir / safety_folder_name;
  auto safety = create_backup(
      {.db = source.db, .data_dir = source.data_dir, .app_version = source.app_version, .keep_damaged = true},
      safety_folder, clock);
  if (!safety) return std::unexpected(safety.error());
  prune_backups(safety_folder, safety_keep, FileId{st.st_dev, st.st_ino});

  auto reader = ZipReader::open(file.get());
  if (!reader) return std::unexpected(reader.error());

  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock().time_since_epoch()).count();
  auto staging = PrivateDir::create(std::string(staging_dir_prefix) + std::to_string(ms) + "-");
  if (!staging) return std::unexpected(BackupError::file(staging.error()));

  if (auto unpacked = unpack(*reader, staging->path()); !unpacked) return std::unexpected(unpacked.error());
  const fs::path staged_db = staging->path() / "tallyvane.db";

  const fs::path staged_files = staging->path() / "files";
  const bool has_files = fs::is_directory(fs::symlink_status(staged_files, ec));
  const fs::path live_files = data_dir / "files";
  if (has_files) {
    fs::create_directories(live_files, ec);
    if (ec) return std::unexpected(BackupError::file(ec));
  }
  // Held while waiting copies may exist below files/, so no start-up sweep takes them.
  const FolderUse writing = FolderUse::shared(live_files);
  PendingFiles files;
  if (has_files) {
    if (auto prepared = files.prepare(staged_files, live_files, "files"); !prepared) return std::unexpected(prepared.error());
  }

  if (auto restored = store::restore_database_from_file(source.db, staged_db); !restored)
    return std::unexpected(restored.error());
  if (auto placed = files.commit(); !placed) return std::unexpected(placed.error());
  return *safety;
}

}  // namespace tally::backup

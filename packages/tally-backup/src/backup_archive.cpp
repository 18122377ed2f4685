// Writing, listing and pruning backup archives.
#include "tally/backup/backup_archive.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>

#include "tally/backup/folder_use.hpp"
#include "tally/backup/leftovers.hpp"
#include "tally/backup/private_dir.hpp"
#include "unique_fd.hpp"
#include "tally/store/row.hpp"
#include "tally/store/schema.hpp"

namespace tally::backup {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Members are written without the large-file option, so one that reaches 4 GiB fails the backup
// (with the text a ZIP writer gives for that) instead of becoming an archive some readers refuse.
constexpr std::uint64_t max_member_size = 0xFFFFFFFFull;
constexpr const char* too_large = "Large file option has not been set";

// One backup at a time in the whole process: two at once would share an archive name within a
// second, and each pays for a full snapshot.
std::mutex& backup_mutex() {
  static std::mutex m;
  return m;
}

std::error_code last_errno() { return {errno, std::generic_category()}; }

using Fd = UniqueFd;

// The first failure of a member's data, which the archive writer only reports as a read error.
struct DataFailure {
  std::string text;
  void set(std::string why) {
    if (text.empty()) text = std::move(why);
  }
};

// A member's data, read when the writer gets to it: the file `name` inside an open folder,
// opened without following a link and only when it is a regular file.
struct MemberFile {
  std::shared_ptr<Fd> dir;
  std::string name;
  DataFailure* failure;
  Fd fd;
  std::uint64_t done = 0;
  zip_error_t error;

  zip_int64_t fail(int zip_code, int sys_code, std::string why) {
    failure->set(std::move(why));
    zip_error_set(&error, zip_code, sys_code);
    return -1;
  }
};

zip_int64_t member_callback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* m = static_cast<MemberFile*>(state);
  switch (cmd) {
    case ZIP_SOURCE_OPEN: {
      m->fd = Fd(::openat(m->dir->get(), m->name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
      if (!m->fd) return m->fail(ZIP_ER_OPEN, errno, last_errno().message());
      struct stat st {};
      if (::fstat(m->fd.get(), &st) != 0) return m->fail(ZIP_ER_OPEN, errno, last_errno().message());
      if (!S_ISREG(st.st_mode)) return m->fail(ZIP_ER_OPEN, 0, "not a regular file: " + m->name);
      m->done = 0;
      return 0;
    }
    case ZIP_SOURCE_READ: {
      for (;;) {
        const ssize_t n = ::read(m->fd.get(), data, len);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return m->fail(ZIP_ER_READ, errno, last_errno().message());
        m->done += static_cast<std::uint64_t>(n);
        if (m->done >= max_member_size) return m->fail(ZIP_ER_WRITE, 0, too_large);
        return n;
      }
    }
    case ZIP_SOURCE_CLOSE:
      m->fd.reset();
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &m->error);
      if (st == nullptr) return -1;
      struct stat sb {};
      if (::fstatat(m->dir->get(), m->name.c_str(), &sb, AT_SYMLINK_NOFOLLOW) != 0)
        return m->fail(ZIP_ER_READ, errno, last_errno().message());
      if (static_cast<std::uint64_t>(sb.st_size) >= max_member_size) return m->fail(ZIP_ER_WRITE, 0, too_large);
      zip_stat_init(st);
      st->size = static_cast<zip_uint64_t>(sb.st_size);
      st->valid |= ZIP_STAT_SIZE;
      return sizeof(*st);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&m->error, data, len);
    case ZIP_SOURCE_FREE:
      zip_error_fini(&m->error);
      delete m;
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
      zip_error_set(&m->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

// The archive being written under a hidden name in the target folder, which becomes the
// archive's name only once it is complete: an archive that is listed is never a partial one,
// even after the process was killed. Discarded (with its file) unless it is finished.
class ArchiveWriter {
public:
  ArchiveWriter(zip_t* za, fs::path partial, fs::path final_path)
      : za_(za), partial_(std::move(partial)), final_(std::move(final_path)) {}
  ArchiveWriter(const ArchiveWriter&) = delete;
  ArchiveWriter& operator=(const ArchiveWriter&) = delete;
  ~ArchiveWriter() {
    if (za_ != nullptr) zip_discard(za_);
    if (!finished_) ::unlink(partial_.c_str());
  }

  // Starts a member with the fixed options; `source` is taken over in every case.
  [[nodiscard]] std::expected<void, BackupError> add(const std::string& name, zip_source_t* source) {
    const zip_int64_t index = zip_file_add(za_, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      zip_source_free(source);
      return std::unexpected(archive_error());
    }
    const auto i = static_cast<zip_uint64_t>(index);
    if (zip_set_file_compression(za_, i, ZIP_CM_DEFLATE, 6) != 0 ||
        zip_file_set_dostime(za_, i, /*time*/ 0, /*date 1980-01-01*/ 0x0021, 0) != 0 ||
        zip_file_set_external_attributes(za_, i, 0, ZIP_OPSYS_UNIX, 0100644u << 16) != 0)
      return std::unexpected(archive_error());
    return {};
  }

  zip_source_t* file_source(std::shared_ptr<Fd> dir, std::string name) {
    auto* m = new MemberFile{.dir = std::move(dir), .name = std::move(name), .failure = &failure_, .fd = Fd(), .error = {}};
    zip_error_init(&m->error);
    zip_source_t* source = zip_source_function(za_, member_callback, m);
    if (source == nullptr) {
      zip_error_fini(&m->error);
      delete m;
    }
    return source;
  }

  zip_source_t* buffer_source(const std::string& bytes) {
    return zip_source_buffer(za_, bytes.data(), bytes.size(), 0);
  }

  // Compresses every member and writes the archive in place of the file created for it.
  [[nodiscard]] std::expected<void, BackupError> finish() {
    if (zip_close(za_) != 0) {
      if (!failure_.text.empty()) return std::unexpected(BackupError::file(failure_.text));
      return std::unexpected(archive_error());
    }
    za_ = nullptr;
    if (::rename(partial_.c_str(), final_.c_str()) != 0) return std::unexpected(BackupError::file(last_errno()));
    finished_ = true;
    return {};
  }

  BackupError archive_error() const {
    const zip_error_t* error = zip_get_error(za_);
    switch (zip_error_code_zip(error)) {
      case ZIP_ER_WRITE:
      case ZIP_ER_CLOSE:
      case ZIP_ER_RENAME:
      case ZIP_ER_TMPOPEN:
      case ZIP_ER_SEEK:
      case ZIP_ER_TELL:
        return BackupError::archive("i/o error");
      default:
        return BackupError::archive(zip_strerror(za_));
    }
  }

private:
  zip_t* za_;
  fs::path partial_;
  fs::path final_;
  bool finished_ = false;
  DataFailure failure_;
};

// A member name: the path below the data folder as UTF-8 text, "/" between its parts.
std::string member_name(std::string_view parent, std::string_view file_name) {
  std::string part = store::to_valid_utf8(file_name);
  std::replace(part.begin(), part.end(), '\\', '/');
  return std::string(parent) + "/" + part;
}

// Adds every regular file below the open folder `dir` (named `prefix` inside the archive), in
// listing order, depth first. Links are never followed; other special files are skipped.
[[nodiscard]] std::expected<void, BackupError> add_dir_to_zip(ArchiveWriter& writer, std::shared_ptr<Fd> dir,
                                                const std::string& prefix) {
  const int listing_fd = ::dup(dir->get());
  if (listing_fd < 0) return std::unexpected(BackupError::file(last_errno()));
  std::unique_ptr<DIR, int (*)(DIR*)> listing(::fdopendir(listing_fd), ::closedir);
  if (!listing) {
    ::close(listing_fd);
    return std::unexpected(BackupError::file(last_errno()));
  }
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(listing.get());
    if (entry == nullptr) {
      if (errno != 0) return std::unexpected(BackupError::file(last_errno()));
      break;
    }
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;

    unsigned char type = entry->d_type;
    if (type == DT_UNKNOWN) {
      struct stat st {};
      if (::fstatat(dir->get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : S_ISLNK(st.st_mode) ? DT_LNK : DT_FIFO;
      }
    }
    if (type == DT_DIR) {
      auto sub = std::make_shared<Fd>(::openat(dir->get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!*sub) return std::unexpected(BackupError::file(last_errno()));
      if (auto added = add_dir_to_zip(writer, std::move(sub), member_name(prefix, name)); !added) return added;
    } else if (type == DT_REG || type == DT_UNKNOWN) {
      // An entry whose kind could not be examined is tried as a file: opening it says why not.
      zip_source_t* source = writer.file_source(dir, name);
      if (source == nullptr) return std::unexpected(writer.archive_error());
      if (auto added = writer.add(member_name(prefix, name), source); !added) return added;
    }
    // Links, sockets, pipes and devices: a link may lead outside the data folder or round in a
    // loop, and reading a pipe never ends.
  }
  return {};
}

std::string manifest_text(std::string_view app_version, TimePoint now) {
  return json{{"app", "Tallyvane"}, {"created_at", local_rfc3339(now)}, {"version", app_version}}.dump();
}

}  // namespace

[[nodiscard]] std::expected<std::string, BackupError> create_backup(const BackupSource& source, const fs::path& folder,
                                                      const Clock& clock) {
  if (folder.empty() || !folder.is_absolute()) return std::unexpected(BackupError::message("Choose a folder for the backup"));
  std::lock_guard one_at_a_time(backup_mutex());

  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(BackupError::file(ec));

  const std::string stamp = local_stamp(clock());
  const fs::path archive = folder / (std::string(backup_name_prefix) + stamp + std::string(backup_name_suffix));

  auto temp = PrivateDir::create(snapshot_dir_prefix);
  if (!temp) return std::unexpected(BackupError::file(temp.error()));
  const std::string snapshot_name = "tallyvane-snapshot-" + stamp + ".db";
  const fs::path snapshot = temp->path() / snapshot_name;

  {
    auto conn = source.db.lock();
    if (auto refusal = conn->write_refusal()) {
      if (!source.keep_damaged) return std::unexpected(BackupError::message(*refusal));
      // VACUUM would stop at the first page it cannot read.
      auto copy = store::Connection::open(snapshot);
      if (!copy) return std::unexpected(copy.error());
      if (auto copied = store::copy_database(*conn, *copy); !copied) return std::unexpected(copied.error());
    } else if (auto made = store::vacuum_into(*conn, snapshot); !made) {
      return std::unexpected(made.error());
    }
  }

  // Read before the writer exists: the writer borrows these bytes until it is closed or dropped.
  const std::string manifest = manifest_text(source.app_version, clock());

  // Created (or emptied) here with mode 0600 and never through a link; the writer keeps the mode
  // when it puts the finished archive in its place.
  // Held until the archive has its name (or is gone): no start-up sweep takes the partial one.
  const FolderUse writing = FolderUse::shared(folder);
  const fs::path partial = folder / ("." + archive.filename().string() + std::string(partial_archive_suffix));
  {
    Fd created(::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!created || ::fchmod(created.get(), 0600) != 0) return std::unexpected(BackupError::file(last_errno()));
  }
  int zip_code = 0;
  zip_t* za = zip_open(partial.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &zip_code);
  if (za == nullptr) {
    ::unlink(partial.c_str());
    zip_error_t error;
    zip_error_init_with_code(&error, zip_code);
    std::string why = zip_error_strerror(&error);
    zip_error_fini(&error);
    return std::unexpected(BackupError::file(why));
  }
  ArchiveWriter writer(za, partial, archive);

  zip_source_t* manifest_source = writer.buffer_source(manifest);
  if (manifest_source == nullptr) return std::unexpected(writer.archive_error());
  if (auto added = writer.add("manifest.json", manifest_source); !added) return std::unexpected(added.error());

  auto temp_dir = std::make_shared<Fd>(::open(temp->path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!*temp_dir) return std::unexpected(BackupError::file(last_errno()));
  zip_source_t* db_source = writer.file_source(temp_dir, snapshot_name);
  if (db_source == nullptr) return std::unexpected(writer.archive_error());
  if (auto added = writer.add("tallyvane.db", db_source); !added) return std::unexpected(added.error());

  // files/ itself may be a link (moved to another disk); below it nothing is followed.
  auto files = std::make_shared<Fd>(::open((source.data_dir / "files").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (*files) {
    if (auto added = add_dir_to_zip(writer, files, "files"); !added) return std::unexpected(added.error());
  } else if (errno != ENOENT && errno != ENOTDIR) {
    return std::unexpected(BackupError::file(last_errno()));
  }

  if (auto done = writer.finish(); !done) return std::unexpected(done.error());
  return store::to_valid_utf8(archive.string());
}

namespace {

// The listing with each entry's name as the folder holds it (pruning deletes by that name).
std::vector<std::pair<std::string, BackupEntry>> list_with_names(const fs::path& folder) {
  std::vector<std::pair<std::string, BackupEntry>> out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return out;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    std::string name = it->path().filename().string();
    if (!name.starts_with(backup_name_prefix) || !name.ends_with(backup_name_suffix)) continue;
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0) continue;
    BackupEntry entry{.name = store::to_valid_utf8(name),
                      .path = store::to_valid_utf8((folder / name).string()),
                      .size = static_cast<std::uint64_t>(st.st_size)};
    out.emplace_back(std::move(name), std::move(entry));
  }
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  return out;
}

}  // namespace

std::vector<BackupEntry> list_backups(const fs::path& folder) {
  std::vector<BackupEntry> out;
  for (auto& [name, entry] : list_with_names(folder)) out.push_back(std::move(entry));
  return out;
}

json backup_entries_json(const std::vector<BackupEntry>& entries) {
  json out = json::array();
  for (const auto& e : entries) out.push_back(json{{"name", e.name}, {"path", e.path}, {"size", e.size}});
  return out;
}

void prune_backups(const fs::path& folder, std::uint64_t keep, std::optional<FileId> spare) {
  const auto entries = list_with_names(folder);
  for (std::size_t i = keep < entries.size() ? static_cast<std::size_t>(keep) : entries.size(); i < entries.size(); ++i) {
    const fs::path path = folder / entries[i].first;
    if (spare) {
      struct stat st {};
      if (::lstat(path.c_str(), &st) == 0 && FileId{st.st_dev, st.st_ino} == *spare) continue;
    }
    std::error_code ignored;
    fs::remove(path, ignored);
  }
}

}  // namespace tally::backup

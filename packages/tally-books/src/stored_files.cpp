// Resolving stored-file paths against the data folder, creating new stored files, and reading
// files within a bound.
#include "tally/books/stored_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace tally::books {

namespace {

// Empty, climbing (".." anywhere, which also refuses a name that merely holds two dots: the cost
// of a simple rule that cannot be talked around), rooted ("/x", "\x") or drive-qualified ("C:x")
// paths never name a stored file. A NUL would cut the path short at the system call.
bool is_plain_relative(std::string_view rel) {
  if (rel.empty()) return false;
  if (rel.find("..") != std::string_view::npos) return false;
  if (rel.find('\0') != std::string_view::npos) return false;
  if (rel.front() == '/' || rel.front() == '\\') return false;
  if (rel.size() >= 2 && rel[1] == ':') return false;
  std::filesystem::path p(rel);
  return !p.has_root_path() && p.is_relative();
}

// True when `path`, with every link followed, still lies inside `root` (also resolved): a stored
// name that is a link to /etc/… or to another user's files is no file of ours.
bool stays_inside(const std::filesystem::path& path, const std::filesystem::path& root) {
  std::error_code ec;
  const auto real = std::filesystem::canonical(path, ec);
  if (ec) return false;
  const auto real_root = std::filesystem::canonical(root, ec);
  if (ec) return false;
  const auto differ = std::mismatch(real_root.begin(), real_root.end(), real.begin(), real.end());
  return differ.first == real_root.end() && real != real_root;
}

}  // namespace

std::optional<std::filesystem::path> resolve_data_file(const std::filesystem::path& data_dir, std::string_view rel) {
  if (!is_plain_relative(rel)) return std::nullopt;
  const std::filesystem::path files = data_dir / "files";
  std::filesystem::path full = files / std::filesystem::path(rel);
  // canonical fails for a name that does not exist (or a dangling link), so this is the
  // existence check too.
  if (!stays_inside(full, files)) return std::nullopt;
  return full;
}

[[nodiscard]] std::expected<NewStoredFile, std::error_code> create_stored_file(const std::filesystem::path& data_dir,
                                                                             std::string_view prefix,
                                                                             std::int64_t stamp, std::string_view ext) {
  NewStoredFile made;
  for (int attempt = 0; attempt < 1000; ++attempt, ++stamp) {
    made.rel = std::string(prefix) + std::to_string(stamp) + "." + std::string(ext);
    made.fd = ::open((data_dir / "files" / made.rel).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (made.fd >= 0) return made;
    if (errno != EEXIST) break;
  }
  return std::unexpected(std::error_code(errno, std::generic_category()));
}

[[nodiscard]] std::expected<std::string, std::error_code> read_regular_file(const std::filesystem::path& path,
                                                                           std::uint64_t max_bytes) {
  const auto last_errno = [] { return std::error_code(errno, std::generic_category()); };
  const auto too_large = std::make_error_code(std::errc::file_too_large);
  // The kind and size are those of the opened file, the one that is read; O_NONBLOCK keeps a pipe
  // from holding the open.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::unexpected(last_errno());
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(last_errno());
  if (S_ISDIR(st.st_mode)) return std::unexpected(std::make_error_code(std::errc::is_a_directory));
  if (!S_ISREG(st.st_mode)) return std::unexpected(std::make_error_code(std::errc::not_supported));
  if (static_cast<std::uint64_t>(st.st_size) > max_bytes) return std::unexpected(too_large);

  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(st.st_size));
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_errno());
    }
    if (n == 0) break;
    if (bytes.size() + static_cast<std::size_t>(n) > max_bytes) return std::unexpected(too_large);
    bytes.append(buf, static_cast<std::size_t>(n));
  }
  return bytes;
}

[[nodiscard]] std::expected<std::optional<std::string>, std::error_code> read_stored_file(
    const std::filesystem::path& data_dir, std::string_view rel, std::uint64_t max_bytes) {
  const auto full = resolve_data_file(data_dir, rel);
  if (!full) return std::optional<std::string>();
  auto bytes = read_regular_file(*full, max_bytes);
  if (bytes) return std::optional<std::string>(std::move(*bytes));
  if (bytes.error() == std::errc::is_a_directory || bytes.error() == std::errc::not_supported)
    return std::optional<std::string>();
  return std::unexpected(bytes.error());
}

}  // namespace tally::books

// Atomic replacement of the installed executable.
#include "install.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace tally::app::updater {
namespace {

std::string sys_error(std::string_view what, const std::filesystem::path& path) {
  return "Could not install the update: " + std::string(what) + " " + path.string() + ": " + std::strerror(errno);
}

bool write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    ssize_t w = ::write(fd, bytes.data(), bytes.size());
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    bytes = bytes.subspan(static_cast<std::size_t>(w));
  }
  return true;
}

}  // namespace

[[nodiscard]] std::expected<void, std::string> replace_file_atomically(const std::filesystem::path& link,
                                                         std::span<const std::uint8_t> bytes) {
  // Through a symbolic link the file it points to is what gets replaced, not the link.
  std::error_code ec;
  auto target = std::filesystem::canonical(link, ec);
  if (ec) target = link;
  struct stat st{};
  if (::stat(target.c_str(), &st) != 0) return std::unexpected(sys_error("cannot read", target));
  if (!S_ISREG(st.st_mode))
    return std::unexpected("Could not install the update: " + target.string() + " is not a regular file");

  // Beside the target, so that the rename stays within one file system and is atomic.
  auto dir = target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
  std::string temp = (dir / ("." + target.filename().string() + ".update-XXXXXX")).string();
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return std::unexpected(sys_error("cannot write in", dir));

  auto fail = [&](std::string_view what, const std::filesystem::path& path) {
    auto text = sys_error(what, path);
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    return std::unexpected(text);
  };
  if (!write_all(fd, bytes)) return fail("cannot write", temp);
  // Setuid and similar bits are not carried over to a downloaded file.
  if (::fchmod(fd, st.st_mode & 0777) != 0) return fail("cannot set permissions of", temp);
  if (::fsync(fd) != 0) return fail("cannot flush", temp);
  if (::close(fd) != 0) {
    fd = -1;
    return fail("cannot write", temp);
  }
  fd = -1;
  if (::rename(temp.c_str(), target.c_str()) != 0) return fail("cannot replace", target);

  // Make the rename itself durable; the new file is already in place, so a failure here is not an error.
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

}  // namespace tally::app::updater

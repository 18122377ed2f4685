// Extensions, MIME types, data URLs and text decoding for the file commands.
#include "commands/files.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <array>
#include <utility>

#include "tally/store/row.hpp"

namespace tally::app {

std::optional<std::string> file_extension(std::string_view path) {
  // The folder part is cut off first, so that the dot in "dir.d/file" is not taken for the start
  // of an extension.
  std::size_t slash = path.find_last_of('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // ".." has its last dot at index 1 and would otherwise pass as a name with an empty extension. A
  // lone "." is caught by the dot == 0 test below.
  if (name.empty() || name == "..") return std::nullopt;
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return std::string(name.substr(dot + 1));
}

std::string_view mime_type_for(std::string_view path) {
  static constexpr std::pair<std::string_view, std::string_view> table[] = {
      {"png", "image/png"},  {"jpg", "image/jpeg"},  {"jpeg", "image/jpeg"},    {"svg", "image/svg+xml"},
      {"gif", "image/gif"},  {"webp", "image/webp"}, {"pdf", "application/pdf"},
  };
  auto ext = file_extension(path);
  if (ext) {
    // Lowers ASCII letters only, independent of the locale, and works on the extension's own copy.
    // "logo.PNG" is looked up as "png".
    for (char& c : *ext)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (auto [e, mime] : table)
      if (e == *ext) return mime;
  }
  return "application/octet-stream";
}

std::string data_url(std::string_view mime, std::string_view bytes) {
  constexpr int variant = sodium_base64_VARIANT_ORIGINAL;
  // The length macro counts the terminating NUL that sodium_bin2base64 writes: one input byte
  // needs 4 characters plus 1, so 5.
  std::string encoded(sodium_base64_ENCODED_LEN(bytes.size(), variant), '\0');
  sodium_bin2base64(encoded.data(), encoded.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), variant);
  encoded.resize(encoded.size() - 1);  // the terminating NUL
  std::string out;
  // 5 is the length of "data:" and 8 that of ";base64,", so the appends below fit without growing
  // the buffer.
  out.reserve(5 + mime.size() + 8 + encoded.size());
  out.append("data:").append(mime).append(";base64,").append(encoded);
  return out;
}

// Resetting to -1 makes a second call harmless. Without it the destructor would close the same
// number again, which by then may belong to another open file.
void ReplacedFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

namespace {

// Must be called straight after the failing call, because a later close or unlink may overwrite
// errno.
std::error_code last_error() { return std::error_code(errno, std::generic_category()); }

}  // namespace

[[nodiscard]] std::expected<void, std::error_code> write_and_close(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      const std::error_code ec = last_error();
      ::close(fd);
      return std::unexpected(ec);
    }
    // write may take fewer bytes than offered, so the loop goes on with the rest until none is
    // left.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  // Some file systems report a failed write only at close, so its result counts as part of the
  // write.
  if (::close(fd) != 0) return std::unexpected(last_error());
  return {};
}

namespace {

// "{folder}/.{name}.{16 random hex digits}.tmp" for the file at `path`.
std::string sibling_temp_path(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  // For "/a/b.pdf" the slash is at 2 and the name starts at 3, giving "/a/.b.pdf.{hex}.tmp".
  // Staying in the same folder matters because rename cannot move a file between file systems.
  const std::size_t name_at = slash == std::string::npos ? 0 : slash + 1;
  std::array<unsigned char, 8> random{};
  randombytes_buf(random.data(), random.size());
  std::array<char, 2 * 8 + 1> hex{};
  sodium_bin2hex(hex.data(), hex.size(), random.data(), random.size());
  return path.substr(0, name_at) + "." + path.substr(name_at) + "." + hex.data() + ".tmp";
}

}  // namespace

[[nodiscard]] std::expected<void, std::error_code> write_file(const std::string& path, std::string_view bytes, int extra_flags,
                                                unsigned mode) {
  // O_TRUNC empties an existing file at once, so a write that fails afterwards has already lost
  // the old content. replace_file avoids that wherever it can.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | extra_flags, static_cast<mode_t>(mode));
  if (fd < 0) return std::unexpected(last_error());
  return write_and_close(fd, bytes);
}

[[nodiscard]] std::expected<ReplacedFile, std::error_code> replace_file(const std::string& path, std::string_view bytes) {
  auto in_place = [&]() -> std::expected<ReplacedFile, std::error_code> {
    if (auto written = write_file(path, bytes); !written) return std::unexpected(written.error());
    return ReplacedFile();
  };
  // The file being replaced is opened first: to check that a rename replaces nothing but its
  // content, and to hold it past the rename. Not for reading, and never a FIFO's open that waits.
  ReplacedFile old(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  // Filled only when an old file was opened; the fchmod below reads it under the same condition.
  struct stat st {};
  if (old) {
    if (::fstat(old.fd(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_uid != ::geteuid())
      return in_place();
  } else if (errno != ENOENT) {
    return in_place();  // a link, a file this user may not read, …: write_file answers for it
  }
  const std::string temp = sibling_temp_path(path);
  // O_EXCL refuses any entry that already has this name, a link included, so no other file is ever
  // overwritten through the temporary name.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return in_place();  // a missing folder or one this user may not add to answers as before
  // The mode passed to open is cut by the umask, so the old bits are set explicitly, and before
  // any content is written. The 0777 mask leaves out the set-id and sticky bits.
  if (old && ::fchmod(fd, st.st_mode & 0777) != 0) {
    ::close(fd);
    ::unlink(temp.c_str());
    return in_place();
  }
  // write_and_close has closed fd on failure too, so only the name is left to remove.
  if (auto written = write_and_close(fd, bytes); !written) {
    ::unlink(temp.c_str());
    return std::unexpected(written.error());
  }
  // From here the path names the new file, while the descriptor in old still refers to the
  // replaced one.
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const std::error_code ec = last_error();
    ::unlink(temp.c_str());
    return std::unexpected(ec);
  }
  return old;
}

std::string decode_text_bytes(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  // The choice is made for the whole text: a single invalid byte makes every byte be read as
  // ISO-8859-1, including sequences that were valid UTF-8 on their own.
  if (store::is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  // Each byte becomes at most two, so twice the size is always enough.
  out.reserve(bytes.size() * 2);
  for (char ch : bytes) {
    auto b = static_cast<unsigned char>(ch);
    if (b < 0x80) {
      out.push_back(ch);
    } else {
      // Splits the code point into its top two and low six bits: 0xF1 gives 0xC0 | 3 = 0xC3 and
      // 0x80 | 0x31 = 0xB1.
      out.push_back(static_cast<char>(0xC0 | (b >> 6)));
      out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
    }
  }
  return out;
}

}  // namespace tally::app

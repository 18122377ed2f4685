// Small helpers of the file commands: file-name extensions, MIME types, data URLs, writing a
// whole file and the reading of a user's text file.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <expected>

namespace tally::app {

// The reply when the page names a file that the user did not pick in a dialog during this run.
inline constexpr std::string_view not_chosen_message = "Choose the file in a dialog first";

// The text after the last "." of the last path part; none when the name has no dot or its only
// dot is its first character (".env"). "a." has the empty extension.
std::optional<std::string> file_extension(std::string_view path);

// MIME type by lower-cased extension; "application/octet-stream" for anything unknown.
std::string_view mime_type_for(std::string_view path);

// "data:{mime};base64,{bytes}" with the standard padded alphabet.
std::string data_url(std::string_view mime, std::string_view bytes);

// Writes all of `bytes` to the open `fd` and closes it, on failure too; the first failure.
[[nodiscard]] std::expected<void, std::error_code> write_and_close(int fd, std::string_view bytes);

// Creates the file at `path` or replaces its content (no folder is created), then closes it; the
// system's error on failure. `extra_flags` are added to open(2)'s (O_NOFOLLOW for a private
// folder); `mode` is the new file's before the umask.
[[nodiscard]] std::expected<void, std::error_code> write_file(const std::string& path, std::string_view bytes,
                                                int extra_flags = 0, unsigned mode = 0666);

// A file that replace_file took the place of, still open. The disk space of a replaced file is
// freed when its last descriptor closes, and that can wait on the disk (a file system that
// discards freed blocks waits for the device): the caller closes it where no one waits for it.
class ReplacedFile {
public:
  ReplacedFile() = default;
  explicit ReplacedFile(int fd) : fd_(fd) {}
  ReplacedFile(ReplacedFile&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  ReplacedFile& operator=(ReplacedFile&& o) noexcept {
    if (this != &o) {
      close();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  ReplacedFile(const ReplacedFile&) = delete;
  ReplacedFile& operator=(const ReplacedFile&) = delete;
  ~ReplacedFile() { close(); }

  explicit operator bool() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  void close();

private:
  int fd_ = -1;
};

// Writes `bytes` as the file at `path` (no folder is created) so that the path never holds a
// half-written file: they go to a new file beside it, which is then renamed over the path. A
// failed write leaves an existing file as it was. A replaced file keeps its permission bits and
// is handed back, still open. Where a rename would change more than the content (a link at the
// path, a file of several names or of another owner) or no file can be made beside it, the file
// is written in place as write_file does, and nothing is handed back. The system's error on
// failure.
[[nodiscard]] std::expected<ReplacedFile, std::error_code> replace_file(const std::string& path, std::string_view bytes);

// A text file as the user saved it: a UTF-8 byte-order mark is dropped; bytes that are not valid
// UTF-8 are read as ISO-8859-1, which is what spreadsheet programs commonly write instead.
std::string decode_text_bytes(std::string_view bytes);

}  // namespace tally::app

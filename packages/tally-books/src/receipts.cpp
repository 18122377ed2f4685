// Copying receipt files into the data folder and recognising the copies.
#include "tally/books/receipts.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "tally/books/stored_files.hpp"
#include "tally/core/case_map.hpp"

namespace tally::books {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t max_extension_length = 10;

bool is_ascii_lower_or_digit(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

std::error_code last_errno() { return {errno, std::generic_category()}; }

// Closes a descriptor on every path out.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

ReceiptError system_error() { return {.system = last_errno(), .refusal = {}}; }
ReceiptError refusal(std::string_view text) { return {.system = {}, .refusal = text}; }

// Copies until the end of `from`, refusing once more than `limit` bytes have come.
[[nodiscard]] std::expected<void, ReceiptError> copy_bytes(int from, int to, std::uint64_t limit) {
  char buf[1 << 16];
  std::uint64_t total = 0;
  for (;;) {
    ssize_t n = ::read(from, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(system_error());
    }
    if (n == 0) return {};
    total += static_cast<std::uint64_t>(n);
    if (total > limit) return std::unexpected(refusal(receipt_too_large));
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(to, buf + done, static_cast<std::size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(system_error());
      }
      done += w;
    }
  }
}

}  // namespace

std::string receipt_extension(std::string_view source) {
  const std::size_t slash = source.find_last_of('/');
  const std::string_view name = slash == std::string_view::npos ? source : source.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (name == ".." || dot == std::string_view::npos || dot == 0) return "bin";
  std::string ext = core::to_lower_full(name.substr(dot + 1));
  if (ext.empty() || ext.size() > max_extension_length) return "bin";
  for (char c : ext)
    if (!is_ascii_lower_or_digit(c)) return "bin";
  return ext;
}

[[nodiscard]] std::expected<std::string, ReceiptError> store_receipt(const fs::path& data_dir, std::int64_t business_id,
                                                       const std::string& source) {
  const std::string ext = receipt_extension(source);

  // O_NONBLOCK: opening a pipe would otherwise wait for a writer that may never come. The kind
  // and size are read from the opened file, so a name switched after the check changes nothing.
  Fd in{::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
  if (in.fd < 0) return std::unexpected(system_error());
  struct stat st {};
  if (::fstat(in.fd, &st) != 0) return std::unexpected(system_error());
  if (!S_ISREG(st.st_mode)) return std::unexpected(refusal(receipt_not_a_file));
  if (static_cast<std::uint64_t>(st.st_size) > max_receipt_bytes) return std::unexpected(refusal(receipt_too_large));

  const fs::path folder = data_dir / "files" / "receipts";
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(ReceiptError{.system = ec, .refusal = {}});
  // Held to what every read of a stored path allows: through a link to a folder outside files/
  // the copy would land where no read finds it.
  if (!resolve_data_file(data_dir, "receipts")) return std::unexpected(refusal(receipts_folder_outside));

  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count();
  // A second receipt saved in the same millisecond takes the next free name.
  auto created = create_stored_file(data_dir, "receipts/" + std::to_string(business_id) + "-", millis, ext);
  if (!created) return std::unexpected(ReceiptError{.system = created.error(), .refusal = {}});
  const std::string rel = std::move(created->rel);
  Fd out{created->fd};

  // The size read above bounds the copy too: a file that grows meanwhile is refused, not copied
  // on without end.
  auto copied = copy_bytes(in.fd, out.fd, max_receipt_bytes);
  if (copied) {
    const int closed = ::close(out.fd);
    out.fd = -1;
    if (closed != 0) copied = std::unexpected(system_error());
  }
  if (!copied) {
    fs::remove(data_dir / "files" / rel, ec);
    return std::unexpected(copied.error());
  }
  return rel;
}

bool is_own_receipt_path(std::string_view rel, std::int64_t business_id) {
  const std::string prefix = "receipts/" + std::to_string(business_id) + "-";
  if (!rel.starts_with(prefix)) return false;
  rel.remove_prefix(prefix.size());
  std::size_t digits = 0;
  while (digits < rel.size() && rel[digits] >= '0' && rel[digits] <= '9') ++digits;
  if (digits == 0 || digits >= rel.size() || rel[digits] != '.') return false;
  const std::string_view ext = rel.substr(digits + 1);
  return ext.find_first_of("/\\") == std::string_view::npos && ext.find('.') == std::string_view::npos &&
         ext.find('\0') == std::string_view::npos;
}

}  // namespace tally::books

// The ZIP reader of the restore, over zlib.
#include "tally/backup/zip_reader.hpp"

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace tally::backup {

namespace {

// Sizes of the fixed parts only. Names, extra fields and comments follow them with lengths given
// inside the record, so each walk adds those lengths on top.
constexpr std::size_t eocd_size = 22;
constexpr std::size_t max_comment = 0xFFFF;
constexpr std::size_t zip64_locator_size = 20;
constexpr std::size_t zip64_eocd_size = 56;
constexpr std::size_t central_header_size = 46;
constexpr std::size_t local_header_size = 30;
// Bounds a single read and a single inflate output, so an entry's memory use does not grow with
// its size and every length passed to zlib fits its 32-bit counters.
constexpr std::size_t chunk = 256 * 1024;
// The directory is read whole; this is room for about two million entries.
constexpr std::uint64_t max_directory = 256ull << 20;

constexpr std::uint16_t flag_encrypted = 0x0001;
constexpr std::uint16_t method_stored = 0;
constexpr std::uint16_t method_deflated = 8;
constexpr std::uint16_t method_aes = 99;

// Malformed structure goes through `invalid`, well-formed features this reader does not handle
// through `unsupported`. Both are archive errors, whereas trouble in one entry's data is reported
// as a file error by read_entry.
BackupError invalid(const std::string& reason) { return BackupError::archive("invalid Zip archive: " + reason); }
BackupError unsupported(const std::string& reason) { return BackupError::archive("unsupported Zip archive: " + reason); }
BackupError io_error() { return BackupError::archive("i/o error"); }

// ZIP numbers are little-endian: the bytes 0x50 0x4B give 0x4B50. Callers check beforehand that
// the bytes exist.
std::uint16_t u16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t u32(const unsigned char* p) {
  // Each byte is widened before its shift, since a top byte of 0x80 or more shifted by 24 as a
  // plain int would reach the sign bit.
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint64_t u64(const unsigned char* p) { return u32(p) | static_cast<std::uint64_t>(u32(p + 4)) << 32; }

// Exactly `len` bytes at `offset`, or false (a read error, or the file ends first).
bool read_at(int fd, std::uint64_t offset, void* out, std::size_t len) {
  auto* p = static_cast<char*>(out);
  while (len > 0) {
    // pread takes its own offset and leaves the descriptor's position alone. It may return fewer
    // bytes than asked, hence the loop; a length of 0 succeeds without a read.
    const ssize_t n = ::pread(fd, p, len, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    offset += static_cast<std::uint64_t>(n);
    len -= static_cast<std::size_t>(n);
  }
  return true;
}

// Up to `len` bytes at `offset`: the count read (less at the end of the file), or -1.
ssize_t read_some(int fd, std::uint64_t offset, char* out, std::size_t len) {
  for (;;) {
    const ssize_t n = ::pread(fd, out, len, static_cast<off_t>(offset));
    // Only an interrupted call is retried. For any other failure errno is left as pread set it,
    // and read_entry builds its error from that.
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

// The large-file extra field replaces the fields that hold all ones, in this order.
bool apply_zip64_extra(const unsigned char* extra, std::size_t len, ZipEntry& e, bool need_size, bool need_csize,
                       bool need_offset) {
  std::size_t at = 0;
  while (at + 4 <= len) {
    const std::uint16_t id = u16(extra + at);
    const std::uint16_t size = u16(extra + at + 2);
    // A block that claims to run past the extra field fails the entry, even when no value was
    // needed from it.
    if (at + 4 + size > len) return false;
    if (id == 0x0001) {
      const unsigned char* p = extra + at + 4;
      std::size_t left = size;
      // Values are packed with no placeholder for those that did not overflow: if only the offset
      // is needed, the first 8 bytes are the offset, not the size.
      auto take = [&](std::uint64_t& field) {
        if (left < 8) return false;
        field = u64(p);
        p += 8;
        left -= 8;
        return true;
      };
      if (need_size && !take(e.size)) return false;
      if (need_csize && !take(e.compressed_size)) return false;
      if (need_offset && !take(e.local_header_offset)) return false;
      return true;
    }
    at += 4 + size;
  }
  // Without a zip64 block the entry is fine only if none of its 32-bit fields was all ones.
  return !(need_size || need_csize || need_offset);
}

}  // namespace

// Locates the end record from the back of the file, takes the directory's place and count from it,
// then parses the whole directory into entries_. Entry data is not touched here; local headers are
// checked later by open_entry.
[[nodiscard]] std::expected<ZipReader, BackupError> ZipReader::open(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(io_error());
  const auto file_size = static_cast<std::uint64_t>(st.st_size);
  ZipReader reader(fd, file_size);
  if (file_size < eocd_size) return std::unexpected(invalid("Could not find EOCD"));

  // The end record sits in the last 22 bytes plus at most a 64 KiB comment.
  const std::size_t tail_len = static_cast<std::size_t>(std::min<std::uint64_t>(file_size, eocd_size + max_comment));
  const std::uint64_t tail_start = file_size - tail_len;
  std::vector<unsigned char> tail(tail_len);
  if (!read_at(fd, tail_start, tail.data(), tail_len)) return std::unexpected(io_error());
  std::size_t eocd = std::string::npos;
  // Scans backwards so the record nearest the end wins. For a 1,000-byte file i starts at 978, the
  // last place where 22 bytes fit, and goes down to 0. Requiring the comment to fit rejects
  // signature bytes whose supposed comment would overrun the file.
  for (std::size_t i = tail_len - eocd_size + 1; i-- > 0;) {
    if (std::memcmp(tail.data() + i, "PK\x05\x06", 4) == 0 && i + eocd_size + u16(tail.data() + i + 20) <= tail_len) {
      eocd = i;
      break;
    }
  }
  if (eocd == std::string::npos) return std::unexpected(invalid("Could not find EOCD"));
  const unsigned char* e = tail.data() + eocd;
  std::uint64_t disk = u16(e + 4), cd_disk = u16(e + 6);
  std::uint64_t count = u16(e + 10);
  std::uint64_t cd_size = u32(e + 12), cd_offset = u32(e + 16);

  // One all-ones field is enough to look for the zip64 records. If no locator is found, the small
  // values stand as they are, so an archive with exactly 65,535 entries still opens.
  if (count == 0xFFFF || cd_size == 0xFFFFFFFF || cd_offset == 0xFFFFFFFF) {
    const std::uint64_t eocd_at = tail_start + eocd;
    unsigned char locator[zip64_locator_size];
    // The locator lies directly before the end record; the first test keeps the subtraction from
    // wrapping in a short file.
    if (eocd_at >= zip64_locator_size && read_at(fd, eocd_at - zip64_locator_size, locator, sizeof locator) &&
        std::memcmp(locator, "PK\x06\x07", 4) == 0) {
      unsigned char record[zip64_eocd_size];
      if (!read_at(fd, u64(locator + 8), record, sizeof record) || std::memcmp(record, "PK\x06\x06", 4) != 0)
        return std::unexpected(invalid("Invalid zip64 end of central directory record"));
      disk = u32(record + 16);
      cd_disk = u32(record + 20);
      count = u64(record + 32);
      cd_size = u64(record + 40);
      cd_offset = u64(record + 48);
    }
  }
  if (disk != 0 || cd_disk != 0) return std::unexpected(unsupported("Support for multi-disk files is not implemented"));
  // Compared by subtraction because the sum of two 64-bit values from the file could wrap. With a
  // 1,000-byte file and offset 900, a size of 200 fails against the 100 bytes left.
  if (cd_offset > file_size || cd_size > file_size - cd_offset)
    return std::unexpected(invalid("Invalid central directory size or offset"));
  if (cd_size > max_directory) return std::unexpected(unsupported("the central directory is too large"));
  // Each entry takes at least its fixed header: a count the directory cannot hold is a lie.
  if (count > cd_size / central_header_size) return std::unexpected(invalid("Invalid central directory size or offset"));

  std::vector<unsigned char> cd(static_cast<std::size_t>(cd_size));
  if (!read_at(fd, cd_offset, cd.data(), cd.size())) return std::unexpected(io_error());
  std::size_t at = 0;
  // The count was bounded by the directory size above, so this allocation cannot be driven by an
  // arbitrary number.
  reader.entries_.reserve(static_cast<std::size_t>(count));
  for (std::uint64_t i = 0; i < count; ++i) {
    if (at + central_header_size > cd.size() || std::memcmp(cd.data() + at, "PK\x01\x02", 4) != 0)
      return std::unexpected(invalid("Invalid Central Directory header"));
    const unsigned char* h = cd.data() + at;
    const std::size_t name_len = u16(h + 28), extra_len = u16(h + 30), comment_len = u16(h + 32);
    // Checked before the name and extra field are read; it also keeps `at` within the directory
    // for the next round.
    if (at + central_header_size + name_len + extra_len + comment_len > cd.size())
      return std::unexpected(invalid("Invalid Central Directory header"));
    ZipEntry entry;
    entry.flags = u16(h + 8);
    entry.method = u16(h + 10);
    entry.crc32 = u32(h + 16);
    entry.compressed_size = u32(h + 20);
    entry.size = u32(h + 24);
    entry.local_header_offset = u32(h + 42);
    entry.name.assign(reinterpret_cast<const char*>(h + central_header_size), name_len);
    // The three comparisons are evaluated before the call, so they see the 32-bit values and not
    // the replacements written into the entry.
    if (!apply_zip64_extra(h + central_header_size + name_len, extra_len, entry, entry.size == 0xFFFFFFFF,
                           entry.compressed_size == 0xFFFFFFFF, entry.local_header_offset == 0xFFFFFFFF))
      return std::unexpected(invalid("Invalid zip64 extra field"));
    reader.entries_.push_back(std::move(entry));
    at += central_header_size + name_len + extra_len + comment_len;
  }
  return reader;
}

// Validates the local header and returns where the entry's data begins, the value read_entry
// expects as `data_offset`. Flags and method come from the central directory, and the encryption
// flag is tested first, so it decides the message when both apply.
[[nodiscard]] std::expected<std::uint64_t, BackupError> ZipReader::open_entry(const ZipEntry& entry) const {
  unsigned char h[local_header_size];
  if (!read_at(fd_, entry.local_header_offset, h, sizeof h) || std::memcmp(h, "PK\x03\x04", 4) != 0)
    return std::unexpected(invalid("Invalid local file header"));
  if (entry.flags & flag_encrypted) return std::unexpected(unsupported("Password required to decrypt file"));
  if (entry.method == method_aes) return std::unexpected(BackupError::archive("provided password is incorrect"));
  if (entry.method != method_stored && entry.method != method_deflated)
    return std::unexpected(unsupported("Compression method not supported"));
  // Lengths are taken from the local header because its extra field may differ from the central
  // one. A header at 100 with an 8-byte name and 4 extra bytes puts the data at 142.
  return entry.local_header_offset + local_header_size + u16(h + 26) + u16(h + 28);
}

// Streams the entry to the sink in pieces, while the checksum is compared only at the end. The
// sink may thus have received data when an error comes back, and the caller must not treat it as
// complete until this succeeds.
[[nodiscard]] std::expected<void, BackupError> ZipReader::read_entry(const ZipEntry& entry, std::uint64_t data_offset,
                                                       const Sink& sink) const {
  std::vector<char> in(chunk);
  std::uint64_t pos = data_offset;
  std::uint64_t left = entry.compressed_size;
  std::uint64_t produced = 0;
  uLong crc = crc32(0L, Z_NULL, 0);

  auto deliver = [&](const char* data, std::size_t len) -> std::expected<void, BackupError> {
    // `produced` never exceeds the declared size, so the subtraction cannot wrap. With 1,000
    // declared and 900 delivered, a piece of 200 is refused before the sink sees it.
    if (len > entry.size - produced) return std::unexpected(BackupError::file("entry holds more data than its header declares"));
    produced += len;
    crc = crc32(crc, reinterpret_cast<const Bytef*>(data), static_cast<uInt>(len));
    return sink(std::span<const char>(data, len));
  };

  if (entry.method == method_stored) {
    while (left > 0) {
      const ssize_t n = read_some(fd_, pos, in.data(), static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk)));
      if (n < 0) return std::unexpected(BackupError::file(std::error_code(errno, std::generic_category())));
      if (n == 0) return std::unexpected(BackupError::file("unexpected end of file"));
      if (auto ok = deliver(in.data(), static_cast<std::size_t>(n)); !ok) return ok;
      pos += static_cast<std::uint64_t>(n);
      left -= static_cast<std::uint64_t>(n);
    }
  } else {
    z_stream z{};
    // Negative window bits select raw deflate, as ZIP entries carry no zlib header or trailer.
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return std::unexpected(BackupError::file("out of memory"));
    // Declared after a successful init, so the inflate state is released on every return below.
    struct End {
      z_stream* z;
      ~End() { inflateEnd(z); }
    } end{&z};
    std::vector<char> out(chunk);
    bool finished = false;
    while (!finished) {
      // Refilled only once zlib has used up the buffer, since the read overwrites it.
      if (z.avail_in == 0 && left > 0) {
        const ssize_t n = read_some(fd_, pos, in.data(), static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk)));
        if (n < 0) return std::unexpected(BackupError::file(std::error_code(errno, std::generic_category())));
        if (n == 0) left = 0;  // the file ends before the entry's data does
        pos += static_cast<std::uint64_t>(n);
        left -= std::min<std::uint64_t>(left, static_cast<std::uint64_t>(n));
        z.next_in = reinterpret_cast<Bytef*>(in.data());
        z.avail_in = static_cast<uInt>(n);
      }
      z.next_out = reinterpret_cast<Bytef*>(out.data());
      z.avail_out = static_cast<uInt>(out.size());
      const int rc = inflate(&z, Z_NO_FLUSH);
      // Other codes, including Z_BUF_ERROR, are not final: the loop goes on with more input or a
      // fresh output buffer.
      if (rc == Z_STREAM_END) finished = true;
      else if (rc == Z_DATA_ERROR || rc == Z_NEED_DICT) return std::unexpected(BackupError::file("corrupt deflate stream"));
      else if (rc == Z_MEM_ERROR) return std::unexpected(BackupError::file("out of memory"));
      const std::size_t made = out.size() - z.avail_out;
      if (made > 0) {
        // A round without output is normal while input remains. It means a truncated stream only
        // when nothing is buffered or left to read; otherwise the loop would never end.
        if (auto ok = deliver(out.data(), made); !ok) return ok;
      } else if (!finished && z.avail_in == 0 && left == 0) {
        return std::unexpected(BackupError::file("incomplete deflate stream"));
      }
    }
  }
  // An empty entry delivers nothing and keeps the initial checksum of 0, which its header must
  // then state.
  if (static_cast<std::uint32_t>(crc) != entry.crc32) return std::unexpected(BackupError::file("Invalid checksum"));
  return {};
}

}  // namespace tally::backup

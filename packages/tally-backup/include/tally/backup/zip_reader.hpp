// Reading a ZIP archive for a restore: the central directory with every entry's name exactly as
// stored, the checks an entry passes before its data is read, and its data streamed out in
// pieces, inflated and checked against its CRC-32.
//
// The names are the stored bytes themselves (a NUL or a backslash stays visible), which is what
// the restore's name check needs; the data never sits whole in memory.
//
// Failure texts (BackupError):
//   listing the entries   "Backup archive error: invalid Zip archive: Could not find EOCD" (not a
//                         ZIP file), "… invalid Zip archive: {reason}", "… i/o error"
//   opening an entry      "Backup archive error: invalid Zip archive: Invalid local file header",
//                         "… unsupported Zip archive: Password required to decrypt file",
//                         "… unsupported Zip archive: Compression method not supported",
//                         "… provided password is incorrect" (the AES method without the flag)
//   reading its data      "File error: Invalid checksum", "File error: corrupt deflate stream",
//                         "File error: incomplete deflate stream", "File error: {system text}"
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "tally/backup/backup_error.hpp"

namespace tally::backup {

struct ZipEntry {
  std::string name;  // the stored bytes
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t crc32 = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t size = 0;  // as the directory declares it
  std::uint64_t local_header_offset = 0;

  // A folder entry's name ends with "/" or a backslash.
  bool is_folder() const { return !name.empty() && (name.back() == '/' || name.back() == '\\'); }
};

class ZipReader {
public:
  // Reads the directory of the archive open on `fd` (borrowed: it must stay open while the
  // reader is used).
  [[nodiscard]] static std::expected<ZipReader, BackupError> open(int fd);

  const std::vector<ZipEntry>& entries() const { return entries_; }
  std::uint64_t file_size() const { return file_size_; }

  // Checks that the entry can be read and answers where its data starts.
  [[nodiscard]] std::expected<std::uint64_t, BackupError> open_entry(const ZipEntry& entry) const;

  // Streams the entry's data to `sink` in pieces. More data than the directory declares is
  // refused before it reaches the sink, so the declared sizes bound what a restore writes.
  using Sink = std::function<std::expected<void, BackupError>(std::span<const char>)>;
  [[nodiscard]] std::expected<void, BackupError> read_entry(const ZipEntry& entry, std::uint64_t data_offset,
                                              const Sink& sink) const;

private:
  ZipReader(int fd, std::uint64_t file_size) : fd_(fd), file_size_(file_size) {}
  int fd_;
  std::uint64_t file_size_;
  std::vector<ZipEntry> entries_;
};

}  // namespace tally::backup

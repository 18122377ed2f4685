// Files the program keeps for the user (logos, receipts) live under the data folder's "files"
// folder; the database holds their paths relative to it, with "/" between the parts.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace tally::books {

// A logo is at most this large: it is chosen once and drawn into every document of its business.
inline constexpr std::uint64_t max_logo_bytes = 5ull * 1024 * 1024;

// The refusals when the folder a new file goes into leads out of files/ (a link planted in its
// place): nothing is written there, as no read would find it.
inline constexpr std::string_view logos_folder_outside = "The logos folder (files/logos) leads outside the data folder";
inline constexpr std::string_view receipts_folder_outside =
    "The receipts folder (files/receipts) leads outside the data folder";

// The full path of the stored file (or folder) `rel` under data_dir/files, or none when `rel` is
// not a plain relative path inside that folder, nothing exists there, or a link on the way leads
// out of the folder (files/ itself may be a link, to another disk). Paths come from rows and from
// the page, so this is the one gate that keeps them inside the folder.
std::optional<std::filesystem::path> resolve_data_file(const std::filesystem::path& data_dir, std::string_view rel);

// A new file under data_dir/files, open for writing; the caller closes `fd`.
struct NewStoredFile {
  int fd = -1;
  std::string rel;  // relative to files/
};

// Creates "<prefix><stamp>.<ext>" under data_dir/files, or the first free name of stamp + 1,
// stamp + 2, … (up to 1,000 in all) when it is taken: a second file stored within the same stamp
// gets a name of its own. Never opens what is already there (O_EXCL): a file, a link planted under
// the name, symbolic or hard, to a file outside (which would be overwritten), or a pipe (whose open
// would wait for a reader). Mode 0666 less the umask: no execute bit. The folder must exist.
[[nodiscard]] std::expected<NewStoredFile, std::error_code> create_stored_file(const std::filesystem::path& data_dir,
                                                                             std::string_view prefix,
                                                                             std::int64_t stamp, std::string_view ext);

// The bytes of the file at `path`, read only when it is a regular file of at most `max_bytes`. A
// folder is the error "Is a directory" (EISDIR), any other kind (a pipe, which is opened without
// waiting for a writer; a device) "Operation not supported". A larger file is "File too large"
// (EFBIG), told by its size before a byte is read, or by what is read when it grew in the
// meantime: nothing reads a file of any size whole. Any other failure is the system's error.
[[nodiscard]] std::expected<std::string, std::error_code> read_regular_file(const std::filesystem::path& path,
                                                                           std::uint64_t max_bytes);

// The bytes of the stored file `rel` (resolved as above), read as read_regular_file reads them.
// None when the path does not resolve or names no regular file: older builds and other programs
// may have left anything there.
[[nodiscard]] std::expected<std::optional<std::string>, std::error_code> read_stored_file(
    const std::filesystem::path& data_dir, std::string_view rel, std::uint64_t max_bytes);

}  // namespace tally::books

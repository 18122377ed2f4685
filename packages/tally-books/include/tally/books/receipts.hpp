// Receipt files of expenses: copies of the user's files under the data folder's files/receipts/,
// named "<business id>-<Unix milliseconds>.<extension>" and stored in the expense row by their
// path relative to files/ ("receipts/3-1718000000000.pdf").
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace tally::books {

// The extension a copy of `source` is stored with: the text after the last "." of its file name,
// lower-cased, when that is 1 to 10 ASCII letters and digits; otherwise "bin": a name without a
// dot, with only a leading dot, "..", a name ending in a dot, and any extension holding other
// characters, so that the stored name never says more than "a receipt of this type".
std::string receipt_extension(std::string_view source);

// A receipt is at most this large: a scan or a photo is a few megabytes, and every backup
// carries every receipt.
inline constexpr std::uint64_t max_receipt_bytes = 50ull * 1024 * 1024;
inline constexpr std::string_view receipt_not_a_file = "Receipt must be a file, not a folder or a device";
inline constexpr std::string_view receipt_too_large = "Receipt must be smaller than 50 MB";

// Why a receipt was not stored: the system's error, or else one of the refusals above.
struct ReceiptError {
  std::error_code system;
  std::string_view refusal;
};

// Copies `source` into files/receipts/ (created when missing) and answers the new file's path
// relative to files/. Only a regular file of at most max_receipt_bytes is copied: a pipe, a
// device such as /dev/zero or a folder is refused before a byte is read (a pipe is opened without
// waiting for a writer), a file larger than the limit by its size, and one that grows past it
// while it is copied when it does. The copy never carries execute bits, whatever the source had,
// and never replaces a file that is already there: a name taken in the same millisecond moves on
// to the next one. A partial or refused copy is removed. Nothing is copied when files/receipts
// leads out of files/ (receipts_folder_outside, stored_files.hpp).
[[nodiscard]] std::expected<std::string, ReceiptError> store_receipt(const std::filesystem::path& data_dir,
                                                       std::int64_t business_id, const std::string& source);

// True when `rel` has the shape of a receipt the program stored for `business_id`:
// "receipts/<business id>-<digits>.<name part without separators>". Deleting an expense removes
// its file only then, so a path edited to name a logo or another business's receipt is never
// removed.
bool is_own_receipt_path(std::string_view rel, std::int64_t business_id);

}  // namespace tally::books

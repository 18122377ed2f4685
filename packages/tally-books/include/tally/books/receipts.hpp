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

// Copies `source` into files/receipts/ (created when missing) and answers the new file's path
// relative to files/. The copy never carries execute bits, whatever the source had, and never
// replaces a file that is already there: a name taken in the same millisecond moves on to the
// next one. A partial copy is removed.
std::expected<std::string, std::error_code> store_receipt(const std::filesystem::path& data_dir,
                                                          std::int64_t business_id, const std::string& source);

// True when `rel` has the shape of a receipt the program stored for `business_id`:
// "receipts/<business id>-<digits>.<name part without separators>". Deleting an expense removes
// its file only then, so a path edited to name a logo or another business's receipt is never
// removed.
bool is_own_receipt_path(std::string_view rel, std::int64_t business_id);

}  // namespace tally::books

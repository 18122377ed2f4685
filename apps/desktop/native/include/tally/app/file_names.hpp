// Suggested PDF file names: the characters a name keeps, and the file system's length limit.
//
//   pdf_file_name("Invoice INV-0042 - Smith & Co")   // "Invoice INV-0042 - Smith - Co.pdf"
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tally::app {

// Letters and numbers of any script (Unicode Alphabetic, or general category Nd, Nl, No), the
// space, "-", "_" and "." stay; every other character (punctuation, symbols, path separators,
// control characters, line breaks, bytes that are not UTF-8) becomes one "-". Then spaces are
// trimmed from both ends. Runs are not collapsed.
std::string sanitize_file_name(std::string_view name);

// The longest name a Linux file system takes, in bytes.
inline constexpr std::size_t max_file_name_bytes = 255;

// sanitize_file_name, cut so that the name with ".pdf" fits max_file_name_bytes without
// splitting a UTF-8 character, then ".pdf".
std::string pdf_file_name(std::string_view stem);

}  // namespace tally::app

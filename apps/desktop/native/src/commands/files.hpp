// Small helpers of the file commands: file-name extensions, MIME types, data URLs, writing a
// whole file and the reading of a user's text file.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <system_error>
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

// Creates the file at `path` or replaces its content (no folder is created), then closes it; the
// system's error on failure. `extra_flags` are added to open(2)'s (O_NOFOLLOW for a private
// folder); `mode` is the new file's before the umask.
[[nodiscard]] std::expected<void, std::error_code> write_file(const std::string& path, std::string_view bytes,
                                                int extra_flags = 0, unsigned mode = 0666);

// A text file as the user saved it: a UTF-8 byte-order mark is dropped; bytes that are not valid
// UTF-8 are read as ISO-8859-1, which is what spreadsheet programs commonly write instead.
std::string decode_text_bytes(std::string_view bytes);

}  // namespace tally::app

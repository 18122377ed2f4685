// Small pure helpers of the file commands: file-name extensions, MIME types, data URLs and the
// reading of a user's text file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tally::app {

// The text after the last "." of the last path part; none when the name has no dot or its only
// dot is its first character (".env"). "a." has the empty extension.
std::optional<std::string> file_extension(std::string_view path);

// MIME type by lower-cased extension; "application/octet-stream" for anything unknown.
std::string_view mime_type_for(std::string_view path);

// "data:{mime};base64,{bytes}" with the standard padded alphabet.
std::string data_url(std::string_view mime, std::string_view bytes);

// A text file as the user saved it: a UTF-8 byte-order mark is dropped; bytes that are not valid
// UTF-8 are read as ISO-8859-1, which is what spreadsheet programs commonly write instead.
std::string decode_text_bytes(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

}  // namespace tally::app

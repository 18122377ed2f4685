// The one door to the desktop for links and for showing a file: the open_url command, the
// opener plugin and the window's own new-window links all pass through here, with one policy.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "tally/host/chosen_paths.hpp"
#include "tally/host/plugins.hpp"

namespace tally::host {

inline constexpr std::string_view link_scheme_refused = "Only https links can be opened";
inline constexpr std::string_view link_characters_refused = "Links with blanks or control characters cannot be opened";
inline constexpr std::string_view mail_fields_refused = "E-mail links may carry only to, cc, bcc, subject and body";
inline constexpr std::string_view reveal_refused = "Only a file this program wrote or you chose can be shown";

// Accepts an "https://" link, or a "mailto:" link whose fields are only to, cc, bcc, subject and
// body (a bare name counts as a field) and which has no fragment; the scheme in any letter case.
// Refused with one of the texts above: blanks or control characters as written; C0 and C1
// controls, U+2028, U+2029 and bidirectional controls once percent-escapes are decoded (as often
// as they decode); line breaks outside a mail's body.
[[nodiscard]] std::expected<void, std::string> check_link(std::string_view url);

// check_link, then the desktop's default program for the link as it was given, its scheme in
// lower case.
[[nodiscard]] std::expected<void, std::string> open_link(Desktop& desktop, std::string_view url);

// Shows in the file manager a path the user chose in a dialog this run or one the program
// recorded as written; the desktop gets the normal form that was checked.
[[nodiscard]] std::expected<void, std::string> reveal_file(Desktop& desktop, const ChosenPaths& allowed, const std::string& path);

}  // namespace tally::host

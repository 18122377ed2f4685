// Links are judged in the form a receiving program may end up reading: percent-escapes decoded
// for as long as they decode, since a mail program that decodes once more than we did would
// otherwise read "%2561ttach" as "attach". Separators are taken broadly for the same reason: some
// mail programs split fields at ";" or at a second "?" as well as at "&".
#include "tally/host/opener.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

namespace tally::host {

namespace {

constexpr std::string_view https_scheme = "https://";
constexpr std::string_view mailto_scheme = "mailto:";
// More layers than any honest link has; a link still changing after them is refused.
constexpr int max_decodings = 8;

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One round of percent-decoding; a "%" without two hex digits stays as it is.
std::string decode_once(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

[[nodiscard]] std::expected<std::string, std::string> decode_fully(std::string_view text) {
  std::string current(text);
  for (int round = 0; round < max_decodings; ++round) {
    std::string next = decode_once(current);
    if (next == current) return current;
    current = std::move(next);
  }
  return std::unexpected(std::string(link_characters_refused));
}

// Characters that can change what a receiving program or a reader takes the link to say: C0
// controls (tab always, line breaks where `breaks` allows), DEL, C1 controls, the Unicode line
// and paragraph separators, and the bidirectional controls that reorder what is shown.
bool is_refused_character(std::uint32_t cp, bool breaks) {
  if (cp == '\t') return false;
  if (cp == '\r' || cp == '\n') return !breaks;
  if (cp < 0x20 || (cp >= 0x7f && cp <= 0x9f)) return true;
  if (cp == 0x2028 || cp == 0x2029 || cp == 0x061c || cp == 0x200e || cp == 0x200f) return true;
  return (cp >= 0x202a && cp <= 0x202e) || (cp >= 0x2066 && cp <= 0x2069);
}

// Walks UTF-8; a byte that starts no valid sequence is passed over (it can spell none of the
// characters above).
bool has_refused_character(std::string_view text, bool breaks) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    std::uint32_t cp = s[i];
    std::size_t len = 1;
    if (cp >= 0xc2 && cp <= 0xdf) len = 2;
    else if (cp >= 0xe0 && cp <= 0xef) len = 3;
    else if (cp >= 0xf0 && cp <= 0xf4) len = 4;
    else if (cp >= 0x80) {
      ++i;
      continue;
    }
    if (len > 1) {
      if (i + len > n || !std::all_of(s + i + 1, s + i + len, [](unsigned char c) { return (c & 0xc0) == 0x80; })) {
        ++i;
        continue;
      }
      cp &= (0xff >> (len + 1));
      for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (s[i + k] & 0x3f);
    }
    if (is_refused_character(cp, breaks)) return true;
    i += len;
  }
  return false;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string lower_trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return lower(text);
}

// What a mail program can take for a field's name when no "=" follows it.
bool is_name_word(std::string_view piece) {
  return !piece.empty() && std::ranges::all_of(piece, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
  });
}

// The address list, then fields "name=value". A piece that names no field (a body with "&" or
// "?" in it, " more" in "Tom & more") continues the field before it; a bare word does name one
// ("?attach"), so it must be one of the five as well. A fragment has no meaning in a mail link
// and some programs read fields from it, so a "#" is refused wherever it stands.
[[nodiscard]] std::expected<void, std::string> check_mail_fields(std::string_view decoded) {
  constexpr std::array<std::string_view, 5> fields = {"to", "cc", "bcc", "subject", "body"};
  if (decoded.find('#') != std::string_view::npos) return std::unexpected(std::string(mail_fields_refused));
  std::string field = "to";
  bool first = true;
  while (true) {
    const auto end = decoded.find_first_of("?&;");
    const auto piece = decoded.substr(0, end);
    if (!first) {
      const auto eq = piece.find('=');
      if (eq != std::string_view::npos || is_name_word(piece)) {
        field = lower_trimmed(piece.substr(0, eq));
        if (std::ranges::find(fields, field) == fields.end()) return std::unexpected(std::string(mail_fields_refused));
      }
    }
    // A line break in an address or a subject could start a header of its own.
    if (has_refused_character(piece, field == "body")) return std::unexpected(std::string(link_characters_refused));
    if (end == std::string_view::npos) return {};
    decoded.remove_prefix(end + 1);
    first = false;
  }
}

bool starts_with_folded(std::string_view text, std::string_view lower_prefix) {
  return text.size() >= lower_prefix.size() && lower(text.substr(0, lower_prefix.size())) == lower_prefix;
}

}  // namespace

[[nodiscard]] std::expected<void, std::string> check_link(std::string_view url) {
  // A scheme is case-insensitive: "HTTPS://" is the same link as "https://".
  const bool mail = starts_with_folded(url, mailto_scheme);
  if (!starts_with_folded(url, https_scheme) && !mail) return std::unexpected(std::string(link_scheme_refused));
  // A blank, a line break or another control character as written can end the address early or
  // add to it in whatever program receives it; a well-formed link has them escaped.
  if (std::ranges::any_of(url, [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; }))
    return std::unexpected(std::string(link_characters_refused));
  auto decoded = decode_fully(url.substr(mail ? mailto_scheme.size() : https_scheme.size()));
  if (!decoded) return std::unexpected(decoded.error());
  if (mail) return check_mail_fields(*decoded);
  if (has_refused_character(*decoded, true)) return std::unexpected(std::string(link_characters_refused));
  return {};
}

[[nodiscard]] std::expected<void, std::string> open_link(Desktop& desktop, std::string_view url) {
  if (auto checked = check_link(url); !checked) return checked;
  // The scheme in its usual lower case, which every receiving program knows; the rest as given.
  const std::size_t scheme = url.find(':');
  return desktop.open_url(lower(url.substr(0, scheme)) + std::string(url.substr(scheme)));
}

[[nodiscard]] std::expected<void, std::string> reveal_file(Desktop& desktop, const ChosenPaths& allowed, const std::string& path) {
  if (!allowed.contains(path) && !allowed.wrote(path)) return std::unexpected(std::string(reveal_refused));
  // The desktop gets the form that was checked, not a spelling it might resolve differently.
  return desktop.reveal_path(normal_path(path));
}

}  // namespace tally::host

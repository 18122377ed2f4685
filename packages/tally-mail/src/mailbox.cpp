// Address splitting and checking.
#include "tally/mail/mailbox.hpp"

#include "idna.hpp"
#include "tally/core/text.hpp"

namespace tally::mail {
namespace {

// Splits typed recipient text into addresses and checks a single address for sending.
// parse_mailbox trims its input, cuts it at the last "@", and tests the local part as a dot-atom
// or quoted string and the domain through is_valid_domain. The byte checks below take unsigned
// char, so callers cast first; a signed char would make non-ASCII bytes negative and miss the 0x80
// test. No state is shared between calls.
bool is_ascii_alnum(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// atext of RFC 5322, widened by RFC 6532 to every non-ASCII byte.
bool is_atom_char(unsigned char c) {
  if (c >= 0x80 || is_ascii_alnum(c)) return true;
  switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+': case '-':
    case '/': case '=': case '?': case '^': case '_': case '`': case '{': case '|': case '}': case '~':
      return true;
    default:
      return false;
  }
}

// The ends are checked first and prev catches adjacent dots, so "ja..ne" fails at its second dot.
bool is_dot_atom(std::string_view s) {
  if (s.empty() || s.front() == '.' || s.back() == '.') return false;
  char prev = 0;
  for (char ch : s) {
    if (ch == '.') {
      if (prev == '.') return false;
    } else if (!is_atom_char(static_cast<unsigned char>(ch))) {
      return false;
    }
    prev = ch;
  }
  return true;
}

bool is_quoted_string(std::string_view s) {
  if (s.size() < 3 || s.front() != '"' || s.back() != '"') return false;
  const std::string_view inner = s.substr(1, s.size() - 2);
  for (std::size_t i = 0; i < inner.size(); ++i) {
    const auto c = static_cast<unsigned char>(inner[i]);
    if (c == '\\') {
      if (i + 1 >= inner.size()) return false;
      // Steps over the escaped character too, so in "a\"b" the inner quote never reaches the
      // bare-quote test below.
      const auto next = static_cast<unsigned char>(inner[++i]);
      if (next < 0x20 || next > 0x7E) return false;
    } else if (c == '"') {
      return false;
    } else if (!(c == ' ' || c == '\t' || c >= 0x80 || (c > 0x20 && c < 0x7F))) {
      return false;
    }
  }
  return true;
}

bool is_domain_name(std::string_view s) {
  if (s.empty() || s.size() > 254) return false;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = s.find('.', start);
    const std::string_view label = s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // Sizes count bytes, not characters; an empty label means a leading, trailing or doubled dot.
    if (label.empty() || label.size() > 63) return false;
    // Only the ends must be ASCII: "bücher" passes here, while "ü" fails and is left to the IDNA
    // step in is_valid_domain.
    if (!is_ascii_alnum(static_cast<unsigned char>(label.front())) ||
        !is_ascii_alnum(static_cast<unsigned char>(label.back())))
      return false;
    for (char ch : label)
      if (!is_atom_char(static_cast<unsigned char>(ch))) return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

bool is_address_literal(std::string_view s) {
  if (s.size() < 2 || s.front() != '[' || s.back() != ']') return false;
  for (char ch : s.substr(1, s.size() - 2)) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '[' || c == ']' || c == '\\') return false;
    if (c < 0x80 && (c <= 0x20 || c >= 0x7F)) return false;
  }
  return true;
}

bool is_valid_domain(std::string_view domain) {
  if (domain.empty() || domain.size() > 254) return false;
  if (is_domain_name(domain) || is_address_literal(domain)) return true;
  // The converted name is checked again, since its ASCII form can be longer than what was typed.
  // It serves only this check and is then dropped.
  const auto ascii = idna_to_ascii(domain);
  return ascii && is_domain_name(*ascii);
}

}  // namespace

std::vector<std::string> split_addresses(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // Runs one step past the end so that the last piece is emitted without a separator after it.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != ',' && text[i] != ';' && text[i] != '\n') continue;
    const std::string_view piece = core::trim(text.substr(start, i - start));
    if (!piece.empty()) out.emplace_back(piece);
    start = i + 1;
  }
  return out;
}

[[nodiscard]] std::expected<Mailbox, MailError> parse_mailbox(std::optional<std::string_view> name, std::string_view address) {
  const std::string_view trimmed = core::trim(address);
  const std::size_t at = trimmed.rfind('@');
  const auto invalid = [&] { return std::unexpected(MailError::invalid("Invalid email address: " + std::string(address))); };
  if (at == std::string_view::npos) return invalid();
  const std::string_view local = trimmed.substr(0, at);
  const std::string_view domain = trimmed.substr(at + 1);
  // The 64-byte limit includes the quotes of a quoted local part.
  if (local.empty() || local.size() > 64 || !(is_dot_atom(local) || is_quoted_string(local))) return invalid();
  if (!is_valid_domain(domain)) return invalid();

  Mailbox out{.name = std::nullopt, .address = std::string(trimmed)};
  if (name) {
    // A name of nothing but blanks counts as no name, so out.name is never an empty string.
    const std::string_view n = core::trim(*name);
    if (!n.empty()) out.name = std::string(n);
  }
  return out;
}

}  // namespace tally::mail

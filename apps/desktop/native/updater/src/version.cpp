// Semantic-version parsing and ordering.
#include "tally/app/updater/version.hpp"

#include <algorithm>
#include <charconv>

namespace tally::app::updater {
namespace {

bool is_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// A numeric part: digits only, no leading zero, within 64 bits.
bool read_number(std::string_view s, std::uint64_t& out) {
  if (!is_digits(s) || (s.size() > 1 && s[0] == '0')) return false;
  // A value past 64 bits makes from_chars report an error, so 99999999999999999999 is refused
  // rather than wrapped.
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc{} && end == s.data() + s.size();
}

// Empty parts are kept: "a..b" gives "a", "", "b", and an empty input gives one empty part, which
// the callers' checks then refuse. The parts are views into the input, so they must not outlive
// it.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  for (;;) {
    auto at = s.find(sep);
    parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return parts;
    s.remove_prefix(at + 1);
  }
}

}  // namespace

[[nodiscard]] std::expected<SemVer, std::string> parse_version(std::string_view text) {
  auto invalid = [&] { return std::unexpected("Invalid version \"" + std::string(text) + "\""); };
  std::string_view s = text;
  // A single leading lower-case v is accepted, as in "v1.0.2".
  if (!s.empty() && s[0] == 'v') s.remove_prefix(1);

  // Build metadata is cut off first because its identifiers may hold hyphens: in "1.0.0+a-b" the
  // '-' must not start a pre-release. It is checked but not stored, so it has no effect on
  // ordering.
  if (auto plus = s.find('+'); plus != std::string_view::npos) {
    for (auto id : split(s.substr(plus + 1), '.'))
      if (!is_identifier(id)) return invalid();
    s = s.substr(0, plus);
  }
  SemVer v;
  if (auto dash = s.find('-'); dash != std::string_view::npos) {
    for (auto id : split(s.substr(dash + 1), '.')) {
      std::uint64_t ignored;
      // All-digit identifiers follow the number rules, so "01" fails while "0a" passes. The parsed
      // value is dropped and the text kept.
      if (!is_identifier(id) || (is_digits(id) && !read_number(id, ignored))) return invalid();
      v.pre.emplace_back(id);
    }
    s = s.substr(0, dash);
  }
  auto core = split(s, '.');
  if (core.size() != 3 || !read_number(core[0], v.major) || !read_number(core[1], v.minor) ||
      !read_number(core[2], v.patch))
    return invalid();
  return v;
}

std::strong_ordering compare_versions(const SemVer& a, const SemVer& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // A release outranks its own pre-releases.
  if (a.pre.empty() != b.pre.empty())
    return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  for (std::size_t i = 0; i < a.pre.size() && i < b.pre.size(); ++i) {
    const auto& x = a.pre[i];
    const auto& y = b.pre[i];
    bool xn = is_digits(x), yn = is_digits(y);
    if (xn && yn) {
      // Equal-length digit strings without leading zeros compare like their numbers.
      if (auto c = x.size() <=> y.size(); c != 0) return c;
      if (auto c = x <=> y; c != 0) return c;
    } else if (xn != yn) {
      // A numeric identifier ranks below an alphanumeric one, so alpha.1 comes before alpha.beta.
      return xn ? std::strong_ordering::less : std::strong_ordering::greater;
    } else if (auto c = x <=> y; c != 0) {
      return c;
    }
  }
  // All shared identifiers are equal here, so the longer list ranks higher: alpha comes before
  // alpha.1.
  return a.pre.size() <=> b.pre.size();
}

}  // namespace tally::app::updater

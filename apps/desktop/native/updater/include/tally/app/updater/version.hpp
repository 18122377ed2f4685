// Semantic versions (MAJOR.MINOR.PATCH[-pre][+build]) and their order, to tell a newer release
// from the running one.
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace tally::app::updater {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre;  // dot-separated pre-release identifiers; empty for a release
  // Build metadata is accepted and ignored: it takes no part in the order.
};

// Reads a version; a leading "v" is allowed, as release tags often carry one.
[[nodiscard]] std::expected<SemVer, std::string> parse_version(std::string_view text);

// Precedence of semantic versioning: numbers in turn, then a pre-release sorts before its release,
// and pre-release identifiers compare numerically when both are numbers, else as text.
std::strong_ordering compare_versions(const SemVer& a, const SemVer& b);

}  // namespace tally::app::updater

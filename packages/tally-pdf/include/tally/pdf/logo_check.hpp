// What a business logo must be, both when it is chosen and before it is drawn: an image of a kind
// the engine draws, of at most 25 megapixels, and for SVG well-formed XML that refers to nothing
// outside itself and nests at most 100 elements deep.
//
//   auto kind = check_logo(bytes, LogoCheck::full);   // choosing: every pixel decoded
//   if (!kind) refuse(kind.error());                  // LogoProblem::too_many_pixels …
//   if (!check_logo(stored, LogoCheck::header)) …     // drawing: sizes and structure only
//
// A 109 KB PNG can claim 30,000 × 30,000 pixels, which the engine would decode into gigabytes, and
// an SVG of 100,000 nested groups ends the engine's process: neither may reach it.
#pragma once

#include <cstdint>
#include <expected>
#include <span>

namespace tally::pdf {

enum class LogoKind { png, jpeg, gif, webp, svg };

enum class LogoProblem {
  unreadable,          // no kind the engine draws, or the bytes do not decode as their kind
  too_many_pixels,     // width × height above max_logo_pixels
  external_reference,  // an SVG that names a file, an address or a style sheet outside itself
  too_deep,            // an SVG whose elements nest deeper than max_svg_depth
};

inline constexpr std::uint64_t max_logo_pixels = 25'000'000;
inline constexpr int max_svg_depth = 100;

enum class LogoCheck {
  header,  // raster sizes from the header; SVG parsed whole (it is small and has no pixels)
  full,    // also every raster pixel decoded
};

// The kind the bytes begin as, whatever the file's name says; SVG is XML text (a BOM, blanks and
// comments may come first) whose first element is `svg`.
[[nodiscard]] std::expected<LogoKind, LogoProblem> check_logo(std::span<const std::uint8_t> bytes, LogoCheck check);

}  // namespace tally::pdf

// What a business logo must be, both when it is chosen and before it is drawn: an image of a kind
// the engine draws, of at most 25 megapixels, and for SVG well-formed XML that refers to nothing
// outside itself, nests at most 100 elements deep, has at most 10,000 elements, holds at most
// 1,000 characters of text in at most 200 text elements and embeds images of at most 25 megapixels
// in all (images it embeds count with it).
//
//   auto kind = check_logo(bytes, LogoCheck::full);   // choosing: every pixel decoded
//   if (!kind) refuse(kind.error());                  // LogoProblem::too_many_pixels …
//   if (!check_logo(stored, LogoCheck::header)) …     // drawing: sizes and structure only
//
// A 109 KB PNG can claim 30,000 × 30,000 pixels, which the engine would decode into gigabytes, and
// an SVG of 100,000 nested groups ends the engine's process: neither may reach it. Text is what the
// engine is slowest at: one <text> of 200,000 characters takes it 19 s, 2,000 <tspan>s in one <text>
// 4 s; real logos have a few hundred elements and a name or a slogan of text. An SVG of 5 MB can
// embed over a thousand 25-megapixel one-bit PNGs, which took the check itself 16 s to decode: a
// logo holds as many pixels in all as one raster logo may.
#pragma once

#include <cstdint>
#include <expected>
#include <span>

namespace tally::pdf {

enum class LogoKind { png, jpeg, gif, webp, svg };

enum class LogoProblem {
  unreadable,          // no kind the engine draws, or the bytes do not decode as their kind
  too_many_pixels,     // width × height above max_logo_pixels
  too_many_pixels_in_all,  // an SVG whose embedded images hold more than max_logo_pixels_in_all
  external_reference,  // an SVG that names a file, an address or a style sheet outside itself
  too_deep,            // an SVG whose elements nest deeper than max_svg_depth
  too_many_elements,   // an SVG of more than max_svg_elements elements
  too_much_text,       // an SVG whose text elements hold more than max_svg_text characters
  too_many_texts,      // an SVG of more than max_svg_text_elements text elements (text, tspan …)
};

inline constexpr std::uint64_t max_logo_pixels = 25'000'000;
inline constexpr std::uint64_t max_logo_pixels_in_all = max_logo_pixels;
inline constexpr int max_svg_depth = 100;
inline constexpr int max_svg_elements = 10'000;
inline constexpr int max_svg_text = 1'000;  // characters (code points)
inline constexpr int max_svg_text_elements = 200;

enum class LogoCheck {
  header,  // raster sizes from the header; SVG parsed whole (it is small and has no pixels)
  full,    // also every raster pixel decoded
};

// The kind the bytes begin as, whatever the file's name says; SVG is XML text (a BOM, blanks and
// comments may come first) whose first element is `svg`.
[[nodiscard]] std::expected<LogoKind, LogoProblem> check_logo(std::span<const std::uint8_t> bytes, LogoCheck check);

}  // namespace tally::pdf

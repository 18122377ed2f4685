// What a business logo must be, both when it is chosen and before it is drawn: an image of a kind
// the engine draws, of at most 25 megapixels, a JPEG of at most 100 scans, and for SVG well-formed
// XML that refers to nothing outside itself, reads as at most 16 MB (entities expanded), nests at
// most 100 elements deep, has at most 10,000 elements, holds at most 1,000 characters of text in
// at most 200 text elements and embeds images of at most 25 megapixels in all, at most 2 levels
// of images within images (images it embeds count with it).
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
//
// Checking costs what the sizes allow, however the data lies. Decoded whole, a progressive JPEG of
// 150 KB whose last scan repeats 2,000 times took 32 s (each scan passes over every block; the
// engine refuses more than 100 scans), a 10 × 10 PNG with 1 MB of image data inflated to a
// gigabyte, a 1 MB GIF of one pixel spelled billions of pixels, 4 MB of SVG whose entities expand
// into 300 MB of style sheet took 5 s, and a namespace name of a megabyte, copied into each of
// 300,000 prefixed names, minutes. So a JPEG's scans are counted before it is decoded, a PNG is
// inflated and a GIF's codes are read only until the picture is complete, an SVG's prefixes are
// resolved without copying, and an SVG is read only up to 16 MB.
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
  too_many_scans,      // a JPEG of more than max_jpeg_scans scans
  too_deeply_embedded,  // an image inside images more than max_embedded_levels deep
  too_much_expansion,  // an SVG larger than max_svg_expanded_bytes once its entities are expanded
};

inline constexpr std::uint64_t max_logo_pixels = 25'000'000;
inline constexpr std::uint64_t max_logo_pixels_in_all = max_logo_pixels;
inline constexpr int max_svg_depth = 100;
inline constexpr int max_svg_elements = 10'000;
inline constexpr int max_svg_text = 1'000;  // characters (code points)
inline constexpr int max_svg_text_elements = 200;
inline constexpr int max_jpeg_scans = 100;
// An SVG may embed an image as a data: URL, and an embedded SVG an image again, this many levels.
inline constexpr int max_embedded_levels = 2;
// What the SVG parser hands over (names, attribute values, text, declarations), entities and
// declared attribute defaults expanded, summed over the SVGs it embeds: an SVG of 5 MB that embeds
// an SVG of nearly as much, that one a third, reads as at most 15 MB without expansion.
inline constexpr std::uint64_t max_svg_expanded_bytes = 16u << 20;

enum class LogoCheck {
  header,  // raster sizes from the header; SVG parsed whole (it is small and has no pixels)
  full,    // also every raster pixel decoded
};

// The kind the bytes begin as, whatever the file's name says; SVG is XML text (a BOM, blanks and
// comments may come first) whose first element is `svg`.
[[nodiscard]] std::expected<LogoKind, LogoProblem> check_logo(std::span<const std::uint8_t> bytes, LogoCheck check);

}  // namespace tally::pdf

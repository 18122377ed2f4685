// The files built into the program for the engine: twenty font files, ten template sources and the
// helper script. The font table (packages/tally-pdf/fonts/fonts.tsv) records where each font comes
// from, its version and checksum; the build refuses a file whose checksum differs.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace tally::pdf {

struct EmbeddedFont {
  std::string_view family;  // one of the six families the designs offer
  std::string_view style;   // "normal" or "italic"
  int weight;               // 400, 600 or 700
  std::string_view package;          // npm package it was taken from
  std::string_view package_version;  // pinned in package-lock.json
  std::string_view file;             // path inside the package
  std::string_view font_version;     // the font's own version (name table)
  std::string_view sha256;           // of the file as shipped by the package
  std::span<const std::uint8_t> data;
};

// In registration order: Inter, Poppins, Lato, Noto Sans, IBM Plex Serif, Noto Serif.
std::span<const EmbeddedFont> embedded_fonts();

struct TemplateSource {
  std::string_view path;  // "main.typ", "lib.typ", "themes/classic.typ", …
  std::string_view text;
};

// main.typ, lib.typ, then the eight themes in the order the designs list them.
std::span<const TemplateSource> template_sources();

// The Node script of the helper process (helper/engine_helper.js).
std::string_view engine_helper_script();

}  // namespace tally::pdf

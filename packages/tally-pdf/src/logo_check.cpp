// Checking a logo's bytes: raster sizes and pixels through stb_image (PNG, JPEG, GIF), WebP sizes
// from its header, SVG through expat.
#include "tally/pdf/logo_check.hpp"

#include <expat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

// stb_image privately, with only the decoders a logo can need: the tests carry their own copy.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_GIF
#define STBI_NO_STDIO
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include <stb_image.h>
#pragma GCC diagnostic pop

namespace tally::pdf {

namespace {

using Bytes = std::span<const std::uint8_t>;
using Checked = std::expected<LogoKind, LogoProblem>;

// An SVG may embed another image as a data: URL, and that one an image again; past this many
// levels it is refused as too deep.
constexpr int max_embedded_levels = 2;
// The engine takes bytes for an SVG only when "<svg" appears within their first 2 KiB.
constexpr std::size_t svg_sniff_bytes = 2048;

// What a logo holds, summed over the images it embeds: the limits are for the logo as drawn.
struct SvgTotals {
  int elements = 0;
  int text_elements = 0;
  int text = 0;  // characters inside text elements
  std::uint64_t pixels = 0;  // of the raster images, each counted where it is embedded
};

[[nodiscard]] Checked check(Bytes bytes, LogoCheck depth, int level, SvgTotals& totals);

bool starts_with(Bytes bytes, std::string_view prefix) {
  return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin(),
                                                      [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

std::uint32_t le(Bytes b, std::size_t at, int width) {
  std::uint32_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = v << 8 | b[at + static_cast<std::size_t>(i)];
  return v;
}

// One image's pixels, and those of every image of the logo so far: an SVG may embed hundreds of
// images, each within the bound and all of them decoded.
[[nodiscard]] std::expected<void, LogoProblem> within_pixels(std::uint64_t width, std::uint64_t height,
                                                             SvgTotals& totals) {
  if (width == 0 || height == 0) return std::unexpected(LogoProblem::unreadable);
  if (width * height > max_logo_pixels) return std::unexpected(LogoProblem::too_many_pixels);
  totals.pixels += width * height;
  if (totals.pixels > max_logo_pixels_in_all) return std::unexpected(LogoProblem::too_many_pixels_in_all);
  return {};
}

[[nodiscard]] Checked check_raster(Bytes bytes, LogoKind kind, LogoCheck depth, SvgTotals& totals) {
  if (bytes.size() > INT_MAX) return std::unexpected(LogoProblem::unreadable);
  const int size = static_cast<int>(bytes.size());
  int width = 0, height = 0, channels = 0;
  if (!stbi_info_from_memory(bytes.data(), size, &width, &height, &channels))
    return std::unexpected(LogoProblem::unreadable);
  // The sizes are checked before a pixel is decoded: the header alone may promise gigabytes.
  if (auto fits = within_pixels(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height), totals); !fits)
    return std::unexpected(fits.error());
  if (depth == LogoCheck::full) {
    stbi_uc* pixels = stbi_load_from_memory(bytes.data(), size, &width, &height, &channels, 0);
    if (!pixels) return std::unexpected(LogoProblem::unreadable);
    stbi_image_free(pixels);
  }
  return kind;
}

// WebP's sizes from its first chunk (lossy "VP8 ", lossless "VP8L" or extended "VP8X"); nothing
// here decodes its pixels, so a damaged WebP is left to the drawing, which then goes without it.
[[nodiscard]] Checked check_webp(Bytes b, SvgTotals& totals) {
  if (b.size() < 30 || static_cast<std::uint64_t>(le(b, 4, 4)) + 8 > b.size())
    return std::unexpected(LogoProblem::unreadable);
  const std::string_view chunk(reinterpret_cast<const char*>(b.data() + 12), 4);
  std::uint64_t width = 0, height = 0;
  if (chunk == "VP8 ") {
    if (b[23] != 0x9d || b[24] != 0x01 || b[25] != 0x2a) return std::unexpected(LogoProblem::unreadable);
    width = le(b, 26, 2) & 0x3fff;
    height = le(b, 28, 2) & 0x3fff;
  } else if (chunk == "VP8L") {
    if (b[20] != 0x2f) return std::unexpected(LogoProblem::unreadable);
    const std::uint32_t bits = le(b, 21, 4);
    width = (bits & 0x3fff) + 1;
    height = ((bits >> 14) & 0x3fff) + 1;
  } else if (chunk == "VP8X") {
    width = le(b, 24, 3) + 1;
    height = le(b, 27, 3) + 1;
  } else {
    return std::unexpected(LogoProblem::unreadable);
  }
  if (auto fits = within_pixels(width, height, totals); !fits) return std::unexpected(fits.error());
  return LogoKind::webp;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) { return a == lower(b); });
}

std::size_t find_nocase(std::string_view text, std::string_view what, std::size_t from = 0) {
  for (std::size_t i = from; i + what.size() <= text.size(); ++i)
    if (starts_with_nocase(text.substr(i), what)) return i;
  return std::string_view::npos;
}

std::string_view trim_start(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r'))
    s.remove_prefix(1);
  return s;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = lower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::optional<std::string> base64_decode(std::string_view in) {
  std::string out;
  std::uint32_t acc = 0;
  int bits = 0;
  for (char c : in) {
    int v;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    else if (c >= '0' && c <= '9') v = c - '0' + 52;
    else if (c == '+' || c == '-') v = 62;
    else if (c == '/' || c == '_') v = 63;
    else if (c == '=' || c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    else return std::nullopt;
    acc = acc << 6 | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>(acc >> bits & 0xff));
    }
  }
  return out;
}

std::string percent_decode(std::string_view in) {
  std::string out;
  for (std::size_t i = 0; i < in.size(); ++i) {
    int hi = 0, lo = 0;
    if (in[i] == '%' && i + 2 < in.size() && (hi = hex_digit(in[i + 1])) >= 0 && (lo = hex_digit(in[i + 2])) >= 0) {
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else {
      out.push_back(in[i]);
    }
  }
  return out;
}

// The SVG walk: expat reports each element, attribute, text and declaration, and the first
// problem stops it.
struct SvgScan {
  XML_Parser parser = nullptr;
  LogoCheck depth_of_check = LogoCheck::header;
  int level = 0;  // how many images embed this one
  SvgTotals* totals = nullptr;
  int depth = 0;
  int text_depth = 0;  // inside a text element
  bool root_seen = false;
  int style_depth = 0;  // inside a <style> element
  std::string style_text;
  std::optional<LogoProblem> problem;

  void fail(LogoProblem p) {
    if (!problem) problem = p;
    XML_StopParser(parser, XML_FALSE);
  }

  // Names arrive as "namespace|local" when they have a namespace.
  static std::string_view local_name(const XML_Char* name) {
    std::string_view n(name);
    const auto bar = n.rfind('|');
    return bar == std::string_view::npos ? n : n.substr(bar + 1);
  }

  // Every url(…) must point inside the document (url(#id)), and no style sheet is imported.
  void check_css(std::string_view text) {
    if (find_nocase(text, "@import") != std::string_view::npos) return fail(LogoProblem::external_reference);
    for (std::size_t at = find_nocase(text, "url("); at != std::string_view::npos;
         at = find_nocase(text, "url(", at + 4)) {
      std::string_view target = trim_start(text.substr(at + 4));
      if (!target.empty() && (target.front() == '"' || target.front() == '\'')) target.remove_prefix(1);
      if (target.empty() || target.front() != '#') return fail(LogoProblem::external_reference);
    }
  }

  // A link inside the document, or an embedded image that must pass the same checks.
  void check_href(std::string_view value) {
    value = trim_start(value);
    if (value.empty() || value.front() == '#') return;
    if (!starts_with_nocase(value, "data:")) return fail(LogoProblem::external_reference);
    const auto comma = value.find(',');
    if (comma == std::string_view::npos) return fail(LogoProblem::unreadable);
    const std::string_view meta = value.substr(5, comma - 5);
    const std::string_view payload = value.substr(comma + 1);
    std::optional<std::string> bytes;
    if (meta.size() >= 7 && starts_with_nocase(meta.substr(meta.size() - 7), ";base64"))
      bytes = base64_decode(payload);
    else
      bytes = percent_decode(payload);
    if (!bytes) return fail(LogoProblem::unreadable);
    if (level + 1 > max_embedded_levels) return fail(LogoProblem::too_deep);
    const auto inner = check({reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()}, depth_of_check,
                             level + 1, *totals);
    if (!inner) fail(inner.error());
  }

  // The elements whose character data the engine typesets.
  static bool is_text_element(std::string_view local) {
    return local == "text" || local == "tspan" || local == "textPath" || local == "tref" || local == "altGlyph";
  }

  void character_data(const XML_Char* data, int length) {
    if (style_depth > 0) style_text.append(data, static_cast<std::size_t>(length));
    if (text_depth == 0) return;
    // Characters, not bytes: UTF-8 continuation bytes are not counted.
    for (int i = 0; i < length; ++i)
      if ((static_cast<unsigned char>(data[i]) & 0xc0) != 0x80) ++totals->text;
    if (totals->text > max_svg_text) fail(LogoProblem::too_much_text);
  }

  void start(const XML_Char* name, const XML_Char** attributes) {
    if (++depth > max_svg_depth) return fail(LogoProblem::too_deep);
    if (++totals->elements > max_svg_elements) return fail(LogoProblem::too_many_elements);
    const std::string_view local = local_name(name);
    if (is_text_element(local)) {
      ++text_depth;
      if (++totals->text_elements > max_svg_text_elements) return fail(LogoProblem::too_many_texts);
    }
    if (!root_seen) {
      root_seen = true;
      // The engine draws an svg element of the SVG namespace, and refuses a width or height of
      // zero or less.
      if (std::string_view(name) != "http://www.w3.org/2000/svg|svg") return fail(LogoProblem::unreadable);
      for (const XML_Char** a = attributes; *a; a += 2) {
        const std::string_view attribute(a[0]);
        if (attribute != "width" && attribute != "height") continue;
        char* end = nullptr;
        const double size = std::strtod(a[1], &end);
        if (end != a[1] && size <= 0) return fail(LogoProblem::unreadable);
      }
    }
    if (local == "style") ++style_depth;
    for (const XML_Char** a = attributes; *a && !problem; a += 2) {
      if (local_name(a[0]) == "href") check_href(a[1]);
      else check_css(a[1]);
    }
  }

  void end(const XML_Char* name) {
    --depth;
    const std::string_view local = local_name(name);
    if (is_text_element(local) && text_depth > 0) --text_depth;
    if (local == "style" && style_depth > 0 && --style_depth == 0) {
      check_css(style_text);
      style_text.clear();
    }
  }
};

[[nodiscard]] Checked check_svg(Bytes bytes, LogoCheck depth, int level, SvgTotals& totals) {
  if (bytes.size() > INT_MAX) return std::unexpected(LogoProblem::unreadable);
  const std::string_view head(reinterpret_cast<const char*>(bytes.data()), std::min(bytes.size(), svg_sniff_bytes));
  if (head.find("<svg") == std::string_view::npos) return std::unexpected(LogoProblem::unreadable);

  SvgScan scan;
  scan.depth_of_check = depth;
  scan.level = level;
  scan.totals = &totals;
  scan.parser = XML_ParserCreateNS(nullptr, '|');
  if (!scan.parser) return std::unexpected(LogoProblem::unreadable);
  XML_SetUserData(scan.parser, &scan);
  XML_SetElementHandler(
      scan.parser,
      [](void* s, const XML_Char* name, const XML_Char** attributes) { static_cast<SvgScan*>(s)->start(name, attributes); },
      [](void* s, const XML_Char* name) { static_cast<SvgScan*>(s)->end(name); });
  XML_SetCharacterDataHandler(scan.parser, [](void* s, const XML_Char* text, int length) {
    static_cast<SvgScan*>(s)->character_data(text, length);
  });
  // A style sheet named by a processing instruction, an entity that stands for a file, and an
  // entity nobody declared (its text would come from a DTD outside) are all references out.
  XML_SetProcessingInstructionHandler(scan.parser, [](void* s, const XML_Char* target, const XML_Char*) {
    if (starts_with_nocase(target, "xml-stylesheet")) static_cast<SvgScan*>(s)->fail(LogoProblem::external_reference);
  });
  XML_SetEntityDeclHandler(scan.parser, [](void* s, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                           const XML_Char* system_id, const XML_Char*, const XML_Char* notation) {
    if (system_id || notation) static_cast<SvgScan*>(s)->fail(LogoProblem::external_reference);
  });
  XML_SetSkippedEntityHandler(scan.parser, [](void* s, const XML_Char*, int) {
    static_cast<SvgScan*>(s)->fail(LogoProblem::external_reference);
  });
  const auto status = XML_Parse(scan.parser, reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()),
                                XML_TRUE);
  XML_ParserFree(scan.parser);
  if (scan.problem) return std::unexpected(*scan.problem);
  if (status != XML_STATUS_OK || !scan.root_seen) return std::unexpected(LogoProblem::unreadable);
  return LogoKind::svg;
}

[[nodiscard]] Checked check(Bytes bytes, LogoCheck depth, int level, SvgTotals& totals) {
  if (starts_with(bytes, "\x89PNG\r\n\x1a\n")) return check_raster(bytes, LogoKind::png, depth, totals);
  if (starts_with(bytes, "\xff\xd8\xff")) return check_raster(bytes, LogoKind::jpeg, depth, totals);
  if (starts_with(bytes, "GIF87a") || starts_with(bytes, "GIF89a"))
    return check_raster(bytes, LogoKind::gif, depth, totals);
  if (starts_with(bytes, "RIFF") && bytes.size() >= 12 && starts_with(bytes.subspan(8), "WEBP"))
    return check_webp(bytes, totals);
  return check_svg(bytes, depth, level, totals);
}

}  // namespace

[[nodiscard]] std::expected<LogoKind, LogoProblem> check_logo(std::span<const std::uint8_t> bytes, LogoCheck check_depth) {
  SvgTotals totals;
  return check(bytes, check_depth, 0, totals);
}

}  // namespace tally::pdf

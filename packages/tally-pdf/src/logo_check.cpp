// Checking a logo's bytes: raster sizes through stb_image (PNG, JPEG, GIF), WebP sizes from its
// header, SVG through expat. Decoding is bounded by what the header promises: a JPEG's scans are
// counted before it is decoded (stb_image), a PNG is inflated only as far as its rows need (zlib),
// and a GIF's codes are read only until its picture is full.
#include "tally/pdf/logo_check.hpp"

// The library is built with DTD support; its header declares the limits on entity expansion only
// when told so.
#ifndef XML_DTD
#define XML_DTD 1
#endif
#include <expat.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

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

// The engine takes bytes for an SVG only when "<svg" appears within their first 2 KiB.
constexpr std::size_t svg_sniff_bytes = 2048;

// What a logo holds, summed over the images it embeds: the limits are for the logo as drawn.
struct SvgTotals {
  int elements = 0;
  int text_elements = 0;
  int text = 0;  // characters inside text elements
  std::uint64_t pixels = 0;  // of the raster images, each counted where it is embedded
  std::uint64_t read = 0;  // bytes the SVG parser handed over: names, values, text, declarations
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

std::uint32_t be32(Bytes b, std::size_t at) {
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}

// The scans of a JPEG, counted by walking its segments (and over each scan's coded data) up to
// the end of the image; counting stops past max_jpeg_scans. A progressive JPEG refines its picture
// scan by scan, and every scan costs a pass over all of its blocks, whatever few bytes it takes.
std::size_t jpeg_scans(Bytes b) {
  std::size_t scans = 0;
  std::size_t at = 2;  // after the start of image
  while (at < b.size() && scans <= static_cast<std::size_t>(max_jpeg_scans)) {
    if (b[at] != 0xff) {  // stray bytes between segments are passed over, as decoders do
      ++at;
      continue;
    }
    while (at < b.size() && b[at] == 0xff) ++at;  // fill bytes
    if (at >= b.size()) break;
    const std::uint8_t marker = b[at++];
    if (marker == 0xd9) break;  // end of image
    if (marker == 0xd8 || marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) continue;  // no length
    if (b.size() - at < 2) break;
    const std::size_t length = std::size_t{b[at]} << 8 | b[at + 1];
    if (length < 2) break;
    at += length;
    if (marker != 0xda) continue;
    ++scans;
    // The coded data runs to the next marker other than a restart; 0xff 0x00 is a coded 0xff.
    while (at + 1 < b.size() && !(b[at] == 0xff && b[at + 1] != 0x00 && (b[at + 1] < 0xd0 || b[at + 1] > 0xd7))) ++at;
  }
  return scans;
}

// The rows of a PNG's image data as its header gives them: per pass of its interlacing, so many
// rows of a filter byte and so many bytes of pixels. Filter bytes above 4 are refused as they
// arrive.
class PngRows {
public:
  PngRows(std::uint32_t width, std::uint32_t height, int bits_per_pixel, bool interlaced) {
    struct Pass { std::uint32_t x, y, dx, dy; };
    constexpr Pass whole[] = {{0, 0, 1, 1}};
    constexpr Pass adam7[] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    for (const Pass& p : interlaced ? std::span<const Pass>(adam7) : std::span<const Pass>(whole)) {
      const std::uint64_t columns = width > p.x ? (width - p.x + p.dx - 1) / p.dx : 0;
      const std::uint64_t rows = height > p.y ? (height - p.y + p.dy - 1) / p.dy : 0;
      if (columns == 0 || rows == 0) continue;  // an empty pass has no rows at all
      const std::uint64_t row = 1 + (columns * static_cast<std::uint64_t>(bits_per_pixel) + 7) / 8;
      passes_.push_back({rows, row});
      needed_ += rows * row;
    }
  }

  std::uint64_t missing() const { return needed_ - seen_; }

  // The next bytes of the inflated data, at most missing() of them.
  [[nodiscard]] bool take(const std::uint8_t* data, std::size_t size) {
    seen_ += size;
    while (size > 0) {
      const auto& [rows, row_bytes] = passes_[pass_];
      if (at_ == 0 && *data > 4) return false;
      const std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(size, row_bytes - at_));
      data += step;
      size -= step;
      at_ += step;
      if (at_ == row_bytes) {
        at_ = 0;
        if (++row_ == rows) {
          row_ = 0;
          ++pass_;
        }
      }
    }
    return true;
  }

private:
  std::vector<std::pair<std::uint64_t, std::uint64_t>> passes_;  // rows, bytes of a row
  std::uint64_t needed_ = 0;
  std::uint64_t seen_ = 0;
  std::size_t pass_ = 0;
  std::uint64_t row_ = 0;
  std::uint64_t at_ = 0;  // bytes into the row
};

// The image data of a PNG: a zlib stream spread over its IDAT chunks, inflated only until the
// rows are complete. Whatever the stream holds past them is not inflated: decoders stop there,
// and a megabyte of it can stand for a gigabyte.
class PngPixels {
public:
  explicit PngPixels(PngRows rows) : rows_(std::move(rows)) {}
  PngPixels(const PngPixels&) = delete;
  PngPixels& operator=(const PngPixels&) = delete;
  ~PngPixels() {
    if (inflating_) inflateEnd(&z_);
  }

  bool complete() const { return rows_.missing() == 0; }

  [[nodiscard]] bool take(Bytes data) {
    // The stream's two-byte header (which may be split between chunks), as PNG allows it:
    // deflate, no preset dictionary. Its checksum at the end is not read.
    while (!inflating_ && !data.empty()) {
      header_[header_size_++] = data.front();
      data = data.subspan(1);
      if (header_size_ < 2) continue;
      const unsigned cmf = header_[0], flg = header_[1];
      if ((cmf * 256 + flg) % 31 != 0 || (flg & 0x20) != 0 || (cmf & 15) != 8) return false;
      if (inflateInit2(&z_, -MAX_WBITS) != Z_OK) return false;
      inflating_ = true;
    }
    if (data.empty() || complete()) return true;
    if (ended_) return false;  // data after the stream's end
    z_.next_in = const_cast<Bytef*>(data.data());
    z_.avail_in = static_cast<uInt>(data.size());
    std::array<std::uint8_t, 1 << 16> out;
    while (z_.avail_in > 0 && !complete()) {
      z_.next_out = out.data();
      z_.avail_out = static_cast<uInt>(std::min<std::uint64_t>(out.size(), rows_.missing()));
      const int status = inflate(&z_, Z_NO_FLUSH);
      if (status != Z_OK && status != Z_STREAM_END) return false;
      const std::size_t made = static_cast<std::size_t>(z_.next_out - out.data());
      if (!rows_.take(out.data(), made)) return false;
      if (status == Z_STREAM_END) {
        ended_ = true;
        break;
      }
    }
    return true;
  }

private:
  PngRows rows_;
  z_stream z_{};
  bool inflating_ = false;
  bool ended_ = false;
  std::uint8_t header_[2]{};
  int header_size_ = 0;
};

// A PNG's chunks as a decoder reads them, and its image data inflated as far as the header's size
// needs. The checks are those of stb_image, which judged every PNG logo before: the header first,
// a palette before the image data of a paletted image, transparency that fits the image, no
// critical chunk of an unknown kind, and enough image data before the end.
[[nodiscard]] bool png_decodes(Bytes b) {
  std::size_t at = 8;  // after the signature
  std::optional<PngPixels> pixels;
  int colour = 0, channels = 0;
  std::uint32_t palette = 0;
  bool seen_data = false;
  for (;;) {
    if (b.size() - at < 12) return false;  // a chunk's length, kind and checksum
    const std::uint32_t length = be32(b, at);
    if (length > b.size() - at - 12) return false;
    const std::string_view kind(reinterpret_cast<const char*>(b.data() + at + 4), 4);
    const Bytes data = b.subspan(at + 8, length);
    at += 12 + std::size_t{length};
    if (!pixels) {
      if (kind != "IHDR" || length != 13) return false;
      const std::uint32_t width = be32(data, 0), height = be32(data, 4);
      const int depth = data[8];
      colour = data[9];
      constexpr int channels_of[] = {1, 0, 3, 1, 2, 0, 4};
      if (depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 16) return false;
      if (colour > 6 || channels_of[colour] == 0 || (colour == 3 && depth == 16)) return false;
      if (data[10] != 0 || data[11] != 0 || data[12] > 1) return false;
      if (width == 0 || height == 0 || width > 1u << 24 || height > 1u << 24) return false;
      channels = channels_of[colour];
      pixels.emplace(PngRows(width, height, channels * depth, data[12] == 1));
    } else if (kind == "IHDR") {
      return false;
    } else if (kind == "PLTE") {
      if (length > 256 * 3 || length % 3 != 0) return false;
      palette = length / 3;
    } else if (kind == "tRNS") {
      if (seen_data) return false;
      if (colour == 3) {
        if (palette == 0 || length > palette) return false;
      } else if (channels % 2 == 0 || length != static_cast<std::uint32_t>(channels) * 2) {
        return false;
      }
    } else if (kind == "IDAT") {
      if (colour == 3 && palette == 0) return false;
      seen_data = true;
      if (!pixels->take(data)) return false;
    } else if (kind == "IEND") {
      return seen_data && pixels->complete();
    } else if ((kind[0] & 0x20) == 0) {
      return false;
    }
  }
}

// A byte reader that reads zeros past the end, as stb_image's does: a GIF whose last block is cut
// short ends its picture there.
struct GifReader {
  Bytes b;
  std::size_t at = 0;
  std::uint8_t u8() { return at < b.size() ? b[at++] : 0; }
  std::uint32_t u16() {
    const std::uint32_t low = u8();
    return low | std::uint32_t{u8()} << 8;
  }
  void skip(std::size_t n) { at = std::min(b.size(), at + n); }
};

// The first picture of a GIF, as stb_image reads it, with its codes taken only until the picture
// is full: each code stands for a string of up to 4,096 pixels, so a megabyte of codes can spell
// billions of pixels that no picture has room for.
[[nodiscard]] bool gif_decodes(Bytes b) {
  GifReader in{b};
  in.skip(6);  // the signature and version
  const std::uint32_t screen_width = in.u16(), screen_height = in.u16();
  const std::uint8_t flags = in.u8();
  in.skip(2);
  if (flags & 0x80) in.skip(3u << ((flags & 7) + 1));
  std::uint64_t room = 0;  // the picture's pixels
  for (;;) {
    const std::uint8_t tag = in.u8();
    if (tag == 0x21) {  // an extension: its label, then blocks up to an empty one
      in.skip(1);
      while (const std::uint8_t length = in.u8()) in.skip(length);
      continue;
    }
    if (tag != 0x2c) return false;  // the end of the stream before a picture, or no tag at all
    const std::uint32_t x = in.u16(), y = in.u16(), width = in.u16(), height = in.u16();
    if (x + width > screen_width || y + height > screen_height) return false;
    const std::uint8_t local = in.u8();
    if (local & 0x80) in.skip(3u << ((local & 7) + 1));
    else if (!(flags & 0x80)) return false;  // no colours
    room = std::uint64_t{width} * height;
    break;
  }

  // The codes: a clear code, then each code a string of the table, a new entry made of the string
  // before it and one more pixel, the codes one bit wider as the table fills.
  const int min_size = in.u8();
  if (min_size > 12) return false;
  const int clear = 1 << min_size;
  std::array<std::uint32_t, 8192> length;  // of each entry's string
  std::fill_n(length.begin(), clear, 1u);
  int size = min_size + 1;
  int avail = clear + 2;
  int last = -1;
  bool cleared = false;
  std::uint32_t bits = 0;
  int held = 0;
  std::uint8_t block = 0;  // bytes left in the current block
  while (room > 0) {
    if (held < size) {
      if (block == 0 && (block = in.u8()) == 0) return true;  // the data ends, and the picture with it
      --block;
      bits |= std::uint32_t{in.u8()} << held;
      held += 8;
      continue;
    }
    const int code = static_cast<int>(bits & ((1u << size) - 1));
    bits >>= size;
    held -= size;
    if (code == clear) {
      size = min_size + 1;
      avail = clear + 2;
      last = -1;
      cleared = true;
      continue;
    }
    if (code == clear + 1) return true;
    if (!cleared || code > avail) return false;
    if (last >= 0) {
      if (avail == static_cast<int>(length.size())) return false;
      length[static_cast<std::size_t>(avail++)] = length[static_cast<std::size_t>(last)] + 1;
    } else if (code == avail) {
      return false;
    }
    room -= std::min<std::uint64_t>(room, length[static_cast<std::size_t>(code)]);
    if ((avail & ((1 << size) - 1)) == 0 && avail <= 0x0fff) ++size;
    last = code;
  }
  return true;  // the picture is full: whatever follows is not drawn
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
  // As the engine refuses them, before they are decoded.
  if (kind == LogoKind::jpeg && jpeg_scans(bytes) > static_cast<std::size_t>(max_jpeg_scans))
    return std::unexpected(LogoProblem::too_many_scans);
  if (depth == LogoCheck::header) return kind;
  bool decodes = false;
  if (kind == LogoKind::png) {
    decodes = png_decodes(bytes);
  } else if (kind == LogoKind::gif) {
    decodes = gif_decodes(bytes);
  } else if (stbi_uc* pixels = stbi_load_from_memory(bytes.data(), size, &width, &height, &channels, 0)) {
    stbi_image_free(pixels);
    decodes = true;
  }
  if (!decodes) return std::unexpected(LogoProblem::unreadable);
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

constexpr std::string_view svg_namespace = "http://www.w3.org/2000/svg";

// A name as written, split at its colon: "xlink:href" is "xlink" and "href".
std::pair<std::string_view, std::string_view> split_name(std::string_view name) {
  const auto colon = name.find(':');
  if (colon == std::string_view::npos) return {{}, name};
  return {name.substr(0, colon), name.substr(colon + 1)};
}

// The SVG walk: expat reports each element, attribute, text and declaration, and the first
// problem stops it. Names are taken as written and their prefixes resolved here: expat's own
// namespace handling copies a prefix's namespace name into every name that uses it, so one
// element of many attributes with a prefix bound to a megabyte-long name ran for minutes.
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
  std::unordered_map<std::string, int> bound;  // prefixes declared in scope, and how often
  std::vector<std::pair<int, std::string>> declared;  // the depth and prefix of each declaration
  std::optional<LogoProblem> problem;

  void fail(LogoProblem p) {
    if (!problem) problem = p;
    XML_StopParser(parser, XML_FALSE);
  }

  // Everything the parser hands over counts, so that entities, and attribute defaults declared
  // once for every element, expand no further than a logo may hold.
  bool read(std::size_t bytes) {
    totals->read += bytes;
    if (totals->read <= max_svg_expanded_bytes) return true;
    fail(LogoProblem::too_much_expansion);
    return false;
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
    if (level + 1 > max_embedded_levels) return fail(LogoProblem::too_deeply_embedded);
    const auto inner = check({reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()}, depth_of_check,
                             level + 1, *totals);
    if (!inner) fail(inner.error());
  }

  // The elements whose character data the engine typesets.
  static bool is_text_element(std::string_view local) {
    return local == "text" || local == "tspan" || local == "textPath" || local == "tref" || local == "altGlyph";
  }

  void character_data(const XML_Char* data, int length) {
    if (!read(static_cast<std::size_t>(length))) return;
    if (style_depth > 0) style_text.append(data, static_cast<std::size_t>(length));
    if (text_depth == 0) return;
    // Characters, not bytes: UTF-8 continuation bytes are not counted.
    for (int i = 0; i < length; ++i)
      if ((static_cast<unsigned char>(data[i]) & 0xc0) != 0x80) ++totals->text;
    if (totals->text > max_svg_text) fail(LogoProblem::too_much_text);
  }

  // A prefix that no declaration in scope binds: the document is not namespace-well-formed.
  bool unbound(std::string_view prefix) const {
    return !prefix.empty() && prefix != "xml" && !bound.contains(std::string(prefix));
  }

  void start(const XML_Char* name, const XML_Char** attributes) {
    std::size_t size = std::char_traits<char>::length(name);
    for (const XML_Char** a = attributes; *a; ++a) size += std::char_traits<char>::length(*a);
    if (!read(size)) return;
    if (++depth > max_svg_depth) return fail(LogoProblem::too_deep);
    if (++totals->elements > max_svg_elements) return fail(LogoProblem::too_many_elements);
    const auto [prefix, local] = split_name(name);
    if (is_text_element(local)) {
      ++text_depth;
      if (++totals->text_elements > max_svg_text_elements) return fail(LogoProblem::too_many_texts);
    }

    // This element's declarations first: they bind its own name and its attributes' too.
    std::string_view element_namespace;
    for (const XML_Char** a = attributes; *a; a += 2) {
      const std::string_view attribute(a[0]);
      if (attribute == "xmlns") {
        if (prefix.empty()) element_namespace = a[1];
      } else if (attribute.starts_with("xmlns:")) {
        const std::string_view declared_prefix = attribute.substr(6);
        if (*a[1] == '\0') return fail(LogoProblem::unreadable);  // a prefix cannot be unbound
        if (declared_prefix == prefix) element_namespace = a[1];
        ++bound[std::string(declared_prefix)];
        declared.emplace_back(depth, declared_prefix);
      }
    }
    if (unbound(prefix)) return fail(LogoProblem::unreadable);
    for (const XML_Char** a = attributes; *a; a += 2) {
      const std::string_view attribute_prefix = split_name(a[0]).first;
      if (attribute_prefix != "xmlns" && unbound(attribute_prefix)) return fail(LogoProblem::unreadable);
    }

    if (!root_seen) {
      root_seen = true;
      // The engine draws an svg element of the SVG namespace (which only the element itself can
      // declare), and refuses a width or height of zero or less.
      if (local != "svg" || element_namespace != svg_namespace) return fail(LogoProblem::unreadable);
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
      const auto [attribute_prefix, attribute] = split_name(a[0]);
      if (attribute_prefix == "xmlns" || (attribute_prefix.empty() && attribute == "xmlns")) continue;
      if (attribute == "href") check_href(a[1]);
      else check_css(a[1]);
    }
  }

  void end(const XML_Char* name) {
    if (!read(std::char_traits<char>::length(name))) return;
    while (!declared.empty() && declared.back().first == depth) {
      if (--bound[declared.back().second] == 0) bound.erase(declared.back().second);
      declared.pop_back();
    }
    --depth;
    const std::string_view local = split_name(name).second;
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
  scan.parser = XML_ParserCreate(nullptr);
  if (!scan.parser) return std::unexpected(LogoProblem::unreadable);
  // The parser's own bound on entity expansion, for what it expands without handing it over (a
  // logo is at most 5 MB, so any expansion past the threshold is more than the document itself).
  static_assert(max_svg_expanded_bytes > 5u << 20);
  XML_SetBillionLaughsAttackProtectionActivationThreshold(scan.parser, max_svg_expanded_bytes);
  XML_SetBillionLaughsAttackProtectionMaximumAmplification(scan.parser, 1.0f);
  XML_SetUserData(scan.parser, &scan);
  XML_SetElementHandler(
      scan.parser,
      [](void* s, const XML_Char* name, const XML_Char** attributes) { static_cast<SvgScan*>(s)->start(name, attributes); },
      [](void* s, const XML_Char* name) { static_cast<SvgScan*>(s)->end(name); });
  XML_SetCharacterDataHandler(scan.parser, [](void* s, const XML_Char* text, int length) {
    static_cast<SvgScan*>(s)->character_data(text, length);
  });
  // Comments, declarations and the rest, with entities expanded: counted as read.
  XML_SetDefaultHandlerExpand(scan.parser, [](void* s, const XML_Char*, int length) {
    static_cast<SvgScan*>(s)->read(static_cast<std::size_t>(length));
  });
  // A style sheet named by a processing instruction, an entity that stands for a file, and an
  // entity nobody declared (its text would come from a DTD outside) are all references out.
  XML_SetProcessingInstructionHandler(scan.parser, [](void* s, const XML_Char* target, const XML_Char* data) {
    auto* scan = static_cast<SvgScan*>(s);
    if (!scan->read(std::char_traits<char>::length(target) + std::char_traits<char>::length(data))) return;
    if (starts_with_nocase(target, "xml-stylesheet")) scan->fail(LogoProblem::external_reference);
  });
  XML_SetEntityDeclHandler(scan.parser, [](void* s, const XML_Char*, int, const XML_Char*, int value_length,
                                           const XML_Char*, const XML_Char* system_id, const XML_Char*,
                                           const XML_Char* notation) {
    auto* scan = static_cast<SvgScan*>(s);
    if (!scan->read(static_cast<std::size_t>(value_length))) return;
    if (system_id || notation) scan->fail(LogoProblem::external_reference);
  });
  XML_SetSkippedEntityHandler(scan.parser, [](void* s, const XML_Char*, int) {
    static_cast<SvgScan*>(s)->fail(LogoProblem::external_reference);
  });
  const auto status = XML_Parse(scan.parser, reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()),
                                XML_TRUE);
  const XML_Error error = XML_GetErrorCode(scan.parser);
  XML_ParserFree(scan.parser);
  if (scan.problem) return std::unexpected(*scan.problem);
  if (error == XML_ERROR_AMPLIFICATION_LIMIT_BREACH) return std::unexpected(LogoProblem::too_much_expansion);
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

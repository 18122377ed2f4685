// Test support: logo files whose headers understate what decoding them costs, and SVGs within every
// limit of the choice that cost a PDF reader seconds and gigabytes to draw, made in memory
// (bench/hostile_logos.py and bench/logo_routes.py make the same for the benchmarks).
//
//   progressive_jpeg(5000, 5000, 2000)  a grey progressive JPEG: a DC and an AC scan, then one AC
//                                       refinement scan 2,000 times over (each pass visits every
//                                       coefficient of every block)
//   lying_png(4'900'000)                a 10 x 10 grey PNG whose image data goes on for 4.9 MB of
//                                       deflate, some 4.7 GB once inflated
//   lzw_gif(256)                        a 1 x 1 GIF whose 256 KB of codes spell ever longer strings
//   dashed_zigzag_svg()                 one path of 2,000 strokes dashed every 0.02 units: millions
//                                       of dashes
//   nested_patterns_svg()               eight patterns each tiled with the one before, from tiles of
//                                       half a unit to tiles of 8,192
#pragma once

#include <zlib.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace tally::pdf::test {

using Bytes = std::vector<std::uint8_t>;

// JPEG entropy-coded bits, most significant first, a 0 stuffed after each 0xff byte.
class JpegBits {
public:
  void put(std::uint32_t value, int width) {
    for (int i = width - 1; i >= 0; --i) {
      acc_ = static_cast<std::uint8_t>(acc_ << 1 | (value >> i & 1));
      if (++count_ == 8) {
        out_.push_back(acc_);
        if (acc_ == 0xff) out_.push_back(0);
        acc_ = 0;
        count_ = 0;
      }
    }
  }
  Bytes done() {
    if (count_) put((1u << (8 - count_)) - 1, 8 - count_);
    return out_;
  }

private:
  Bytes out_;
  std::uint8_t acc_ = 0;
  int count_ = 0;
};

inline void append_segment(Bytes& out, std::uint8_t marker, const Bytes& body) {
  const std::size_t length = body.size() + 2;
  out.insert(out.end(), {0xff, marker, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)});
  out.insert(out.end(), body.begin(), body.end());
}

inline Bytes progressive_jpeg(std::uint16_t width, std::uint16_t height, int repeats) {
  const std::size_t blocks = std::size_t{(width + 7u) / 8} * ((height + 7u) / 8);
  Bytes out = {0xff, 0xd8};
  Bytes quant = {0};
  quant.resize(65, 1);
  append_segment(out, 0xdb, quant);
  append_segment(out, 0xc2, {8, static_cast<std::uint8_t>(height >> 8), static_cast<std::uint8_t>(height),
                             static_cast<std::uint8_t>(width >> 8), static_cast<std::uint8_t>(width), 1, 1, 0x11, 0});
  // DC: one code, "0", for a difference of zero. AC: fifteen codes of four bits for the runs of
  // empty blocks EOB0 … EOB14.
  Bytes dc_table = {0x00, 1};
  dc_table.resize(17, 0);
  dc_table.push_back(0);
  append_segment(out, 0xc4, dc_table);
  Bytes ac_table = {0x10, 0, 0, 0, 15};
  ac_table.resize(17, 0);
  for (std::uint8_t r = 0; r < 15; ++r) ac_table.push_back(static_cast<std::uint8_t>(r << 4));
  append_segment(out, 0xc4, ac_table);

  JpegBits dc;
  for (std::size_t i = 0; i < blocks; ++i) dc.put(0, 1);
  append_segment(out, 0xda, {1, 1, 0x00, 0, 0, 0});
  const Bytes dc_data = dc.done();
  out.insert(out.end(), dc_data.begin(), dc_data.end());

  JpegBits ac;
  for (std::size_t left = blocks; left > 0;) {
    const std::size_t run = std::min<std::size_t>(left, 32767);
    const int r = std::bit_width(run) - 1;
    ac.put(static_cast<std::uint32_t>(r), 4);
    if (r) ac.put(static_cast<std::uint32_t>(run - (std::size_t{1} << r)), r);
    left -= run;
  }
  const Bytes runs = ac.done();
  // The first AC scan leaves the lowest bit to a refinement scan: that one is repeated.
  for (int scan = 0; scan <= repeats; ++scan) {
    append_segment(out, 0xda, {1, 1, 0x00, 1, 63, static_cast<std::uint8_t>(scan == 0 ? 0x01 : 0x10)});
    out.insert(out.end(), runs.begin(), runs.end());
  }
  out.insert(out.end(), {0xff, 0xd9});
  return out;
}

inline void append_chunk(Bytes& out, const char* kind, const Bytes& body) {
  const auto length = static_cast<std::uint32_t>(body.size());
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(length >> shift));
  const std::size_t start = out.size();
  out.insert(out.end(), kind, kind + 4);
  out.insert(out.end(), body.begin(), body.end());
  const auto crc = static_cast<std::uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start)));
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(crc >> shift));
}

// The image data is its ten rows (a filter byte and ten grey pixels each, all zero), then zeros
// as far as the deflate stream goes. Deflating gigabytes would take the test minutes, so one
// flushed block of a mebibyte of zeros is deflated once and repeated: after the first, each block
// deflates the same, into the same bytes.
inline Bytes lying_png(std::size_t idat_bytes) {
  z_stream z{};
  if (deflateInit(&z, 9) != Z_OK) throw std::runtime_error("deflateInit");
  const Bytes zeros(1 << 20, 0);
  const auto deflated = [&](std::size_t bytes) {
    Bytes out(deflateBound(&z, static_cast<uLong>(bytes)) + 64);
    z.next_in = const_cast<Bytef*>(zeros.data());
    z.avail_in = static_cast<uInt>(bytes);
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    if (deflate(&z, Z_SYNC_FLUSH) != Z_OK || z.avail_in != 0) throw std::runtime_error("deflate");
    out.resize(out.size() - z.avail_out);
    return out;
  };
  Bytes idat = deflated(zeros.size());  // the rows (all zero), then the first zeros
  const Bytes block = deflated(zeros.size());
  if (deflated(zeros.size()) != block) throw std::runtime_error("the repeated block deflates differently");
  deflateEnd(&z);
  std::uint64_t inflated = 2 * zeros.size();
  idat.insert(idat.end(), block.begin(), block.end());
  while (idat.size() + block.size() + 9 < idat_bytes) {
    idat.insert(idat.end(), block.begin(), block.end());
    inflated += zeros.size();
  }
  // The last block (stored, empty), then the checksum of so many zeros.
  idat.insert(idat.end(), {0x01, 0x00, 0x00, 0xff, 0xff});
  const std::uint32_t adler = static_cast<std::uint32_t>(inflated % 65521) << 16 | 1u;
  for (int shift = 24; shift >= 0; shift -= 8) idat.push_back(static_cast<std::uint8_t>(adler >> shift));

  Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  append_chunk(out, "IHDR", {0, 0, 0, 10, 0, 0, 0, 10, 8, 0, 0, 0, 0});
  append_chunk(out, "IDAT", idat);
  append_chunk(out, "IEND", {});
  return out;
}

// Minimum code size 2 (colours 0-3, clear 4, end 5). After the first, each code names the entry
// being made, the string before it and one more pixel, so the strings grow a pixel a code until
// the table is full and a clear code starts again.
inline Bytes lzw_gif(std::size_t kilobytes) {
  Bytes data;
  std::uint32_t acc = 0;
  int count = 0;
  const auto put = [&](std::uint32_t code, int width) {
    acc |= code << count;
    count += width;
    for (; count >= 8; count -= 8, acc >>= 8) data.push_back(static_cast<std::uint8_t>(acc));
  };
  int width = 3;
  while (data.size() < kilobytes * 1024) {
    put(4, width);
    width = 3;
    put(0, width);
    for (std::uint32_t avail = 6; avail < 4096;) {
      put(avail, width);
      if (++avail == 1u << width && width < 12) ++width;
    }
  }
  put(5, width);
  if (count) data.push_back(static_cast<std::uint8_t>(acc));

  Bytes out = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x81, 0, 0, 0, 0, 0, 255, 255, 255, 0, 0, 0, 0, 0, 0};
  out.insert(out.end(), {',', 0, 0, 0, 0, 1, 0, 1, 0, 0, 2});
  for (std::size_t at = 0; at < data.size(); at += 255) {
    const std::size_t n = std::min<std::size_t>(255, data.size() - at);
    out.push_back(static_cast<std::uint8_t>(n));
    out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at), data.begin() + static_cast<std::ptrdiff_t>(at + n));
  }
  out.insert(out.end(), {0, ';'});
  return out;
}

inline std::string dashed_zigzag_svg() {
  std::string d = "M0 0";
  char point[32];
  for (int i = 1; i <= 2000; ++i) {
    std::snprintf(point, sizeof point, " L%d %.2f", i % 2 ? 100 : 0, i * 0.02);
    d += point;
  }
  return R"(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="40" viewBox="0 0 100 40"><path d=")" + d +
         R"(" fill="none" stroke="#000" stroke-width="0.05" stroke-dasharray="0.02 0.02"/></svg>)";
}

inline std::string nested_patterns_svg() {
  std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="40" viewBox="0 0 100 40"><defs>)"
                    R"(<pattern id="p0" width="0.5" height="0.5" patternUnits="userSpaceOnUse">)"
                    R"(<rect width="0.25" height="0.25" fill="#1e40af"/></pattern>)";
  for (int i = 1, size = 2; i < 8; ++i, size *= 4) {
    const std::string n = std::to_string(size);
    svg += "<pattern id=\"p" + std::to_string(i) + "\" width=\"" + n + "\" height=\"" + n +
           "\" patternUnits=\"userSpaceOnUse\"><rect width=\"" + n + "\" height=\"" + n + "\" fill=\"url(#p" +
           std::to_string(i - 1) + ")\"/></pattern>";
  }
  return svg + R"~(</defs><rect width="100" height="40" fill="url(#p7)"/></svg>)~";
}

}  // namespace tally::pdf::test

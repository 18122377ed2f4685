// Rasterising compiled pages with poppler (through cairo, several times faster here than its own
// rasteriser) and encoding them as PNG with zlib. Everything here runs outside the compile lock, so
// one preview's rasterising can overlap another render's compilation.
#include "tally/pdf/page_images.hpp"

#include <cairo.h>
#include <poppler.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <span>

namespace tally::pdf {

namespace {

PdfError export_error(std::string text) { return {PdfError::Kind::Export, std::move(text)}; }

std::uint32_t pixels(float points, float px_per_pt) {
  const float v = std::max(1.0f, std::round(points * px_per_pt));  // std::round: halves away from zero
  if (!(v < 4294967296.0f)) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(v);
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void chunk(std::vector<std::uint8_t>& out, const char* type, const std::uint8_t* data, std::size_t size) {
  put_u32(out, static_cast<std::uint32_t>(size));
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data, data + size);
  put_u32(out, static_cast<std::uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(size + 4))));
}

// Deflates rows as they come, into a growing buffer: no whole-page intermediate copy, whose fresh
// pages would cost more than the compression itself.
class Deflater {
public:
  Deflater() { ok_ = deflateInit(&z_, 1) == Z_OK; }  // the fastest level: a page is mostly flat colour
  ~Deflater() { deflateEnd(&z_); }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  bool add(const std::uint8_t* data, std::size_t size, bool last) {
    z_.next_in = const_cast<Bytef*>(data);
    z_.avail_in = static_cast<uInt>(size);
    const int flush = last ? Z_FINISH : Z_NO_FLUSH;
    for (;;) {
      if (out_.size() - used_ < 16384) out_.resize(std::max<std::size_t>(out_.size() * 2, 1 << 16));
      z_.next_out = out_.data() + used_;
      z_.avail_out = static_cast<uInt>(out_.size() - used_);
      const int rc = deflate(&z_, flush);
      used_ = out_.size() - z_.avail_out;
      if (rc == Z_STREAM_END) return true;
      if (rc != Z_OK && rc != Z_BUF_ERROR) return false;
      // Without the last row, zlib may keep output back; with it, go on until the stream ends.
      if (!last && z_.avail_in == 0) return true;
    }
  }
  bool ok() const { return ok_; }
  const char* message() const { return z_.msg ? z_.msg : "deflate failed"; }
  std::span<const std::uint8_t> bytes() const { return {out_.data(), used_}; }

private:
  z_stream z_{};
  bool ok_ = false;
  std::vector<std::uint8_t> out_;
  std::size_t used_ = 0;
};

// RGBA rows from cairo's ARGB32 (native-endian words, premultiplied), each row led by PNG filter
// "Up": a page is mostly rows like the one above, which deflate to almost nothing and fast.
std::expected<std::vector<std::uint8_t>, std::string> encode_png(cairo_surface_t* surface) {
  const auto width = static_cast<std::size_t>(cairo_image_surface_get_width(surface));
  const auto height = static_cast<std::size_t>(cairo_image_surface_get_height(surface));
  const auto stride = static_cast<std::size_t>(cairo_image_surface_get_stride(surface));
  const unsigned char* src = cairo_image_surface_get_data(surface);
  Deflater deflater;
  if (!deflater.ok()) return std::unexpected(std::string("PNG encoding failed: ") + deflater.message());
  std::vector<std::uint8_t> previous(4 * width, 0), current(4 * width), row(1 + 4 * width);
  row[0] = 2;  // filter Up
  for (std::size_t y = 0; y < height; ++y) {
    const unsigned char* in = src + y * stride;
    for (std::size_t x = 0; x < width; ++x) {
      std::uint32_t argb;
      std::memcpy(&argb, in + 4 * x, 4);
      std::uint32_t a = argb >> 24, r = (argb >> 16) & 0xff, g = (argb >> 8) & 0xff, b = argb & 0xff;
      // Every pixel is opaque over the white background; undo the premultiplication should one not be.
      if (a != 255 && a != 0) r = r * 255 / a, g = g * 255 / a, b = b * 255 / a;
      current[4 * x] = static_cast<std::uint8_t>(r);
      current[4 * x + 1] = static_cast<std::uint8_t>(g);
      current[4 * x + 2] = static_cast<std::uint8_t>(b);
      current[4 * x + 3] = static_cast<std::uint8_t>(a);
    }
    for (std::size_t i = 0; i < current.size(); ++i) row[1 + i] = static_cast<std::uint8_t>(current[i] - previous[i]);
    previous.swap(current);
    if (!deflater.add(row.data(), row.size(), y + 1 == height))
      return std::unexpected(std::string("PNG encoding failed: ") + deflater.message());
  }

  const auto packed = deflater.bytes();
  std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  png.reserve(packed.size() + 64);
  std::vector<std::uint8_t> header;
  put_u32(header, static_cast<std::uint32_t>(width));
  put_u32(header, static_cast<std::uint32_t>(height));
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, adaptive filters, no interlace
  chunk(png, "IHDR", header.data(), header.size());
  chunk(png, "IDAT", packed.data(), packed.size());
  chunk(png, "IEND", nullptr, 0);
  return png;
}

// The PDF opened over the compiled bytes (not copied); released with its pages.
struct Pdf {
  GBytes* bytes = nullptr;
  PopplerDocument* doc = nullptr;
  explicit Pdf(const CompiledDocument& document) {
    bytes = g_bytes_new_static(document.pdf.data(), document.pdf.size());
    doc = poppler_document_new_from_bytes(bytes, nullptr, nullptr);
  }
  ~Pdf() {
    if (doc) g_object_unref(doc);
    g_bytes_unref(bytes);
  }
  Pdf(const Pdf&) = delete;
  Pdf& operator=(const Pdf&) = delete;
};

std::expected<std::vector<std::uint8_t>, PdfError> page_png(PopplerDocument* doc, std::size_t index,
                                                            float px_per_pt) {
  if (index >= static_cast<std::size_t>(poppler_document_get_n_pages(doc)))
    return std::unexpected(export_error("page " + std::to_string(index + 1) + " does not exist"));
  PopplerPage* page = poppler_document_get_page(doc, static_cast<int>(index));
  if (!page) return std::unexpected(export_error("page " + std::to_string(index + 1) + " could not be read"));
  double width = 0, height = 0;
  poppler_page_get_size(page, &width, &height);
  const PixelSize size = page_pixel_size(static_cast<float>(width), static_cast<float>(height), px_per_pt);
  if (size.width > 20000 || size.height > 20000) {
    g_object_unref(page);
    return std::unexpected(export_error("the page image would be too large to create"));
  }

  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(size.width), static_cast<int>(size.height));
  cairo_t* cr = cairo_create(surface);
  // The templates give pages no fill: the page is painted opaque white under its content.
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_scale(cr, px_per_pt, px_per_pt);
  poppler_page_render(page, cr);
  const cairo_status_t status = cairo_status(cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  g_object_unref(page);

  std::expected<std::vector<std::uint8_t>, PdfError> result;
  if (status != CAIRO_STATUS_SUCCESS || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    result = std::unexpected(export_error("page " + std::to_string(index + 1) + " could not be rasterised: " +
                                          cairo_status_to_string(status)));
  } else if (auto png = encode_png(surface); png) {
    result = std::move(*png);
  } else {
    result = std::unexpected(export_error(png.error()));
  }
  cairo_surface_destroy(surface);
  return result;
}

}  // namespace

PixelSize page_pixel_size(float width_pt, float height_pt, float px_per_pt) {
  return {pixels(width_pt, px_per_pt), pixels(height_pt, px_per_pt)};
}

std::expected<std::vector<std::uint8_t>, PdfError> render_page_png(const CompiledDocument& document, std::size_t index,
                                                                   float px_per_pt) {
  const Pdf pdf(document);
  if (!pdf.doc) return std::unexpected(export_error("the compiled PDF could not be read"));
  return page_png(pdf.doc, index, px_per_pt);
}

std::expected<std::vector<std::vector<std::uint8_t>>, PdfError> render_previews(const nlohmann::json& data,
                                                                                const ThemeConfig& config,
                                                                                std::span<const std::uint8_t> logo,
                                                                                float px_per_pt, unsigned max_pages) {
  auto compiled = compile_document(data, config, logo);
  if (!compiled) return std::unexpected(std::move(compiled.error()));
  std::vector<std::vector<std::uint8_t>> images;
  const std::size_t count = std::min<std::size_t>(max_pages, compiled->page_count);
  if (count == 0) return images;
  const Pdf pdf(*compiled);
  if (!pdf.doc) return std::unexpected(export_error("the compiled PDF could not be read"));
  for (std::size_t i = 0; i < count; ++i) {
    auto png = page_png(pdf.doc, i, px_per_pt);
    if (!png) return std::unexpected(std::move(png.error()));
    images.push_back(std::move(*png));
  }
  return images;
}

std::expected<std::vector<std::vector<std::uint8_t>>, PdfError> render_previews(const TemplateData& data,
                                                                                const ThemeConfig& config,
                                                                                std::span<const std::uint8_t> logo,
                                                                                float px_per_pt, unsigned max_pages) {
  return render_previews(template_data_to_json(data), config, logo, px_per_pt, max_pages);
}

}  // namespace tally::pdf

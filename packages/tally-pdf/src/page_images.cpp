// Rasterising compiled pages with poppler and encoding them as PNG with zlib. Everything here runs
// outside the compile lock, so one preview's rasterising can overlap another render's compilation.
#include "tally/pdf/page_images.hpp"

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>

namespace tally::pdf {

namespace {

PdfError export_error(std::string text) { return {PdfError::Kind::Export, std::move(text)}; }

// Poppler reports recoverable trouble on standard error; the program keeps no log.
void quiet_poppler() {
  static std::once_flag once;
  std::call_once(once, [] { poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr); });
}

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

// RGBA rows from poppler's ARGB32 (native-endian words, opaque over the white paper), each row
// led by PNG filter "Up": a page is mostly repeated rows, which then deflate to almost nothing.
std::expected<std::vector<std::uint8_t>, std::string> encode_png(const poppler::image& img) {
  const auto width = static_cast<std::size_t>(img.width());
  const auto height = static_cast<std::size_t>(img.height());
  const std::size_t row_bytes = 1 + 4 * width;
  std::vector<std::uint8_t> raw(row_bytes * height);
  std::vector<std::uint8_t> previous(4 * width, 0), current(4 * width);
  const char* src = img.const_data();
  for (std::size_t y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const std::uint8_t*>(src + y * static_cast<std::size_t>(img.bytes_per_row()));
    for (std::size_t x = 0; x < width; ++x) {
      std::uint32_t argb;
      std::memcpy(&argb, row + 4 * x, 4);
      current[4 * x] = static_cast<std::uint8_t>(argb >> 16);
      current[4 * x + 1] = static_cast<std::uint8_t>(argb >> 8);
      current[4 * x + 2] = static_cast<std::uint8_t>(argb);
      current[4 * x + 3] = static_cast<std::uint8_t>(argb >> 24);
    }
    std::uint8_t* out = raw.data() + y * row_bytes;
    out[0] = 2;  // Up
    for (std::size_t i = 0; i < current.size(); ++i) out[1 + i] = static_cast<std::uint8_t>(current[i] - previous[i]);
    previous.swap(current);
  }

  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  std::vector<std::uint8_t> packed(packed_size);
  if (const int rc = compress2(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()), 1); rc != Z_OK)
    return std::unexpected(std::string("PNG encoding failed: ") + zError(rc));

  std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<std::uint8_t> header;
  put_u32(header, static_cast<std::uint32_t>(width));
  put_u32(header, static_cast<std::uint32_t>(height));
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, adaptive filters, no interlace
  chunk(png, "IHDR", header.data(), header.size());
  chunk(png, "IDAT", packed.data(), packed_size);
  chunk(png, "IEND", nullptr, 0);
  return png;
}

std::unique_ptr<poppler::document> open_pdf(const CompiledDocument& document) {
  quiet_poppler();
  return std::unique_ptr<poppler::document>(poppler::document::load_from_raw_data(
      reinterpret_cast<const char*>(document.pdf.data()), static_cast<int>(document.pdf.size())));
}

std::expected<std::vector<std::uint8_t>, PdfError> page_png(poppler::document& pdf, std::size_t index,
                                                            float px_per_pt) {
  std::unique_ptr<poppler::page> page(pdf.create_page(static_cast<int>(index)));
  if (!page) return std::unexpected(export_error("page " + std::to_string(index + 1) + " does not exist"));
  const poppler::rectf box = page->page_rect(poppler::media_box);
  const PixelSize size = page_pixel_size(static_cast<float>(box.width()), static_cast<float>(box.height()), px_per_pt);
  if (size.width > 20000 || size.height > 20000)
    return std::unexpected(export_error("the page image would be too large to create"));

  poppler::page_renderer renderer;
  renderer.set_render_hint(poppler::page_renderer::antialiasing);
  renderer.set_render_hint(poppler::page_renderer::text_antialiasing);
  renderer.set_image_format(poppler::image::format_argb32);
  renderer.set_paper_color(0xffffffff);  // pages without a fill of their own are opaque white
  const double dpi = 72.0 * static_cast<double>(px_per_pt);
  const poppler::image img = renderer.render_page(page.get(), dpi, dpi, 0, 0, static_cast<int>(size.width),
                                                  static_cast<int>(size.height));
  if (!img.is_valid() || img.width() != static_cast<int>(size.width) ||
      img.height() != static_cast<int>(size.height))
    return std::unexpected(export_error("page " + std::to_string(index + 1) + " could not be rasterised"));
  auto png = encode_png(img);
  if (!png) return std::unexpected(export_error(png.error()));
  return std::move(*png);
}

}  // namespace

PixelSize page_pixel_size(float width_pt, float height_pt, float px_per_pt) {
  return {pixels(width_pt, px_per_pt), pixels(height_pt, px_per_pt)};
}

std::expected<std::vector<std::uint8_t>, PdfError> render_page_png(const CompiledDocument& document, std::size_t index,
                                                                   float px_per_pt) {
  auto pdf = open_pdf(document);
  if (!pdf || pdf->is_locked()) return std::unexpected(export_error("the compiled PDF could not be read"));
  return page_png(*pdf, index, px_per_pt);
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
  auto pdf = open_pdf(*compiled);
  if (!pdf || pdf->is_locked()) return std::unexpected(export_error("the compiled PDF could not be read"));
  for (std::size_t i = 0; i < count; ++i) {
    auto png = page_png(*pdf, i, px_per_pt);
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

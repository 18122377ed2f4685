// Page images for previews: the same compilation as a PDF, then the first pages rasterised (poppler)
// and encoded as PNG (RGBA, 8 bits per channel, opaque white background).
//
// Callers choose the scale and the page limit: 1.6 px/pt and 20 pages for document and statement
// previews, 1.4 px/pt and one page for the design preview.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <vector>

#include <nlohmann/json.hpp>

#include "tally/pdf/engine.hpp"

namespace tally::pdf {

struct PixelSize {
  std::uint32_t width;
  std::uint32_t height;
  bool operator==(const PixelSize&) const = default;
};

// max(1, round(points × px_per_pt)) per side, computed in 32-bit floating point, halves away from
// zero, capped at the largest unsigned 32-bit value.
PixelSize page_pixel_size(float width_pt, float height_pt, float px_per_pt);

// The PNG of page `index` (0-based) of a compiled document. Export error when the page does not
// exist or cannot be rasterised or encoded.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, PdfError> render_page_png(const CompiledDocument& document, std::size_t index,
                                                                   float px_per_pt);

// Starts a piece of work on another thread (it may start late, or never: the caller does what is
// left itself), or throws std::system_error when no thread can be had. It is called from the
// threads it started as well, at the same time, and may be called after the preview has returned.
using SpawnWork = std::function<void(std::function<void()>)>;

// Compiles (Template error as from compile_document), then rasterises the first
// min(max_pages, page count) pages in order. The first failure, in page order, discards the images
// made so far. With `spawn`, pages are encoded on spawned threads beside the calling thread, which
// goes on rasterising the next page; without, everything runs on the calling thread.
[[nodiscard]] std::expected<std::vector<std::vector<std::uint8_t>>, PdfError> render_previews(const nlohmann::json& data,
                                                                                const ThemeConfig& config,
                                                                                std::span<const std::uint8_t> logo,
                                                                                float px_per_pt, unsigned max_pages,
                                                                                const SpawnWork& spawn = {});
[[nodiscard]] std::expected<std::vector<std::vector<std::uint8_t>>, PdfError> render_previews(const TemplateData& data,
                                                                                const ThemeConfig& config,
                                                                                std::span<const std::uint8_t> logo,
                                                                                float px_per_pt, unsigned max_pages,
                                                                                const SpawnWork& spawn = {});

}  // namespace tally::pdf

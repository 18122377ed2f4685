// Drawing one page of a PDF with poppler through cairo, over opaque white: what the previews show,
// and what the logo probe's child process draws. Shared by the library and that process.
#pragma once

#include <cairo.h>
#include <poppler.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>

namespace tally::pdf::raster {

// max(1, round(points × px_per_pt)), in 32-bit floating point, halves away from zero, capped at
// the largest unsigned 32-bit value.
std::uint32_t pixels(float points, float px_per_pt);

struct DestroySurface {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
using Surface = std::unique_ptr<cairo_surface_t, DestroySurface>;

// Page `index` (0-based) of `doc` drawn at the scale onto a new ARGB32 canvas painted white first.
// The text says what failed: "page 2 does not exist", "page 1 could not be read", "the page image
// would be too large to create", "page 1 could not be rasterised: <cairo's status>".
[[nodiscard]] std::expected<Surface, std::string> draw_page(PopplerDocument* doc, std::size_t index, float px_per_pt);

}  // namespace tally::pdf::raster

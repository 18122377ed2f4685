/*
 * Renders one PDF page to a bitmap: its size in points becomes whole pixels, is checked against a
 * limit, and poppler draws through cairo onto a canvas of that size. The caller owns the returned
 * surface.
 */
#include "page_raster.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tally::pdf::raster {

std::uint32_t pixels(float points, float px_per_pt) {
  const float v = std::max(1.0f, std::round(points * px_per_pt));  // std::round: halves away from zero
  // Casting a float of 2^32 or more would be undefined, so it is capped here, infinity included;
  // std::max has already turned a NaN into 1.
  if (!(v < 4294967296.0f)) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(v);
}

[[nodiscard]] std::expected<Surface, std::string> draw_page(PopplerDocument* doc, std::size_t index, float px_per_pt) {
  if (index >= static_cast<std::size_t>(poppler_document_get_n_pages(doc)))
    return std::unexpected("page " + std::to_string(index + 1) + " does not exist");
  PopplerPage* page = poppler_document_get_page(doc, static_cast<int>(index));
  if (!page) return std::unexpected("page " + std::to_string(index + 1) + " could not be read");
  double width = 0, height = 0;
  poppler_page_get_size(page, &width, &height);
  const std::uint32_t w = pixels(static_cast<float>(width), px_per_pt);
  const std::uint32_t h = pixels(static_cast<float>(height), px_per_pt);
  // At four bytes a pixel, 20000 by 20000 already takes 1.6 GB.
  if (w > 20000 || h > 20000) {
    g_object_unref(page);
    return std::unexpected("the page image would be too large to create");
  }

  // On failure cairo returns an error surface, not null; drawing on it does nothing and the check
  // at the end reports it.
  Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(w), static_cast<int>(h)));
  cairo_t* cr = cairo_create(surface.get());
  // The templates give pages no fill: the page is painted opaque white under its content.
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_scale(cr, px_per_pt, px_per_pt);
  poppler_page_render(page, cr);
  // Read before cairo_destroy releases the context that holds it.
  const cairo_status_t status = cairo_status(cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface.get());
  g_object_unref(page);
  if (status != CAIRO_STATUS_SUCCESS || cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
    return std::unexpected("page " + std::to_string(index + 1) + " could not be rasterised: " +
                           cairo_status_to_string(status));
  return surface;
}

}  // namespace tally::pdf::raster

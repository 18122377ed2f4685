// Rasterising compiled pages with poppler (through cairo, several times faster here than its own
// rasteriser) and encoding them as PNG with zlib. Everything here runs outside the compile lock, so
// one preview's rasterising can overlap another render's compilation.
//
// Encoding costs several times the rasterising. A page is cut into bands of rows, each deflated on
// its own and ended on a byte boundary (a sync flush), so that the bands join into the page's one
// zlib stream: bands of every page can be encoded at once on threads the caller lends.
#include "tally/pdf/page_images.hpp"

#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <thread>

#include "page_raster.hpp"

namespace tally::pdf {

namespace {

PdfError export_error(std::string text) { return {PdfError::Kind::Export, std::move(text)}; }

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

// Rows per band: about half a megabyte of pixels at the preview scales, a dozen bands per page.
constexpr std::size_t band_rows = 120;
// Lent threads that rasterise pages beside the calling one.
constexpr std::size_t raster_threads = 3;

// One band of a page: its raw deflate output, and the Adler-32 and length of its filtered rows,
// from which the page's stream checksum is combined.
struct Band {
  std::vector<std::uint8_t> deflated;
  uLong adler = 1;
  std::size_t raw_size = 0;
  std::string error;  // the encoder's message when the band failed
};

// Deflates rows as they come, into a growing buffer: no whole-band intermediate copy.
class Deflater {
public:
  // Raw deflate (no zlib header: the page adds it once), the fastest level: a page is mostly rows
  // like the one above, which filter to zeros.
  Deflater() { ok_ = deflateInit2(&z_, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK; }
  ~Deflater() { deflateEnd(&z_); }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  // `flush`: Z_NO_FLUSH within a band, Z_SYNC_FLUSH at the end of a band that more bands follow,
  // Z_FINISH at the end of the page.
  bool add(const std::uint8_t* data, std::size_t size, int flush) {
    z_.next_in = const_cast<Bytef*>(data);
    z_.avail_in = static_cast<uInt>(size);
    for (;;) {
      if (out_.size() - used_ < 16384) out_.resize(std::max<std::size_t>(out_.size() * 2, 1 << 16));
      z_.next_out = out_.data() + used_;
      z_.avail_out = static_cast<uInt>(out_.size() - used_);
      const int rc = deflate(&z_, flush);
      used_ = out_.size() - z_.avail_out;
      if (rc == Z_STREAM_END) return true;
      if (rc != Z_OK && rc != Z_BUF_ERROR) return false;
      // Done once the input is taken and, after a sync flush, everything is out (room was left over);
      // the last band goes on until its stream ends.
      if (flush != Z_FINISH && z_.avail_in == 0 && (flush == Z_NO_FLUSH || z_.avail_out != 0)) return true;
    }
  }
  bool ok() const { return ok_; }
  const char* message() const { return z_.msg ? z_.msg : "deflate failed"; }
  std::vector<std::uint8_t> take() {
    out_.resize(used_);
    return std::move(out_);
  }

private:
  z_stream z_{};
  bool ok_ = false;
  std::vector<std::uint8_t> out_;
  std::size_t used_ = 0;
};

// One row of cairo's ARGB32 (native-endian words, premultiplied) as RGBA, alpha not premultiplied.
void to_rgba(const unsigned char* in, std::size_t width, std::uint8_t* out) {
  for (std::size_t x = 0; x < width; ++x) {
    std::uint32_t argb;
    std::memcpy(&argb, in + 4 * x, 4);
    std::uint32_t a = argb >> 24, r = (argb >> 16) & 0xff, g = (argb >> 8) & 0xff, b = argb & 0xff;
    // Every pixel is opaque over the white background; undo the premultiplication should one not be.
    if (a != 255 && a != 0) r = r * 255 / a, g = g * 255 / a, b = b * 255 / a;
    out[4 * x] = static_cast<std::uint8_t>(r);
    out[4 * x + 1] = static_cast<std::uint8_t>(g);
    out[4 * x + 2] = static_cast<std::uint8_t>(b);
    out[4 * x + 3] = static_cast<std::uint8_t>(a);
  }
}

// Rows [first, last) of the surface as PNG rows, each led by filter "Up" (a page is mostly rows
// like the one above, which deflate to almost nothing and fast), deflated as one band.
Band encode_band(cairo_surface_t* surface, std::size_t first, std::size_t last, bool page_end) {
  const auto width = static_cast<std::size_t>(cairo_image_surface_get_width(surface));
  const auto stride = static_cast<std::size_t>(cairo_image_surface_get_stride(surface));
  const unsigned char* src = cairo_image_surface_get_data(surface);
  Band band;
  Deflater deflater;
  if (!deflater.ok()) {
    band.error = deflater.message();
    return band;
  }
  std::vector<std::uint8_t> previous(4 * width, 0), current(4 * width), row(1 + 4 * width);
  if (first > 0) to_rgba(src + (first - 1) * stride, width, previous.data());
  row[0] = 2;  // filter Up
  for (std::size_t y = first; y < last; ++y) {
    const unsigned char* in = src + y * stride;
    if (y > 0 && std::memcmp(in, in - stride, 4 * width) == 0) {
      // The same pixels as the row above: nothing to convert, and `previous` stays right.
      std::memset(row.data() + 1, 0, 4 * width);
    } else {
      to_rgba(in, width, current.data());
      for (std::size_t i = 0; i < current.size(); ++i)
        row[1 + i] = static_cast<std::uint8_t>(current[i] - previous[i]);
      previous.swap(current);
    }
    band.adler = adler32(band.adler, row.data(), static_cast<uInt>(row.size()));
    band.raw_size += row.size();
    const int flush = y + 1 < last ? Z_NO_FLUSH : page_end ? Z_FINISH : Z_SYNC_FLUSH;
    if (!deflater.add(row.data(), row.size(), flush)) {
      band.error = deflater.message();
      return band;
    }
  }
  band.deflated = deflater.take();
  return band;
}

std::size_t band_count(cairo_surface_t* surface) {
  const auto height = static_cast<std::size_t>(cairo_image_surface_get_height(surface));
  return (height + band_rows - 1) / band_rows;
}

Band encode_band(cairo_surface_t* surface, std::size_t index) {
  const auto height = static_cast<std::size_t>(cairo_image_surface_get_height(surface));
  const std::size_t first = index * band_rows, last = std::min(height, first + band_rows);
  return encode_band(surface, first, last, last == height);
}

// The PNG of a page from its encoded bands, in order.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> assemble_png(std::size_t width, std::size_t height,
                                                                   const std::vector<Band>& bands) {
  std::size_t packed = 2 + 4;
  uLong adler = 1;
  for (const Band& band : bands) {
    if (!band.error.empty()) return std::unexpected("PNG encoding failed: " + band.error);
    packed += band.deflated.size();
    adler = adler32_combine(adler, band.adler, static_cast<z_off_t>(band.raw_size));
  }
  std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  png.reserve(packed + 64);
  std::vector<std::uint8_t> header;
  put_u32(header, static_cast<std::uint32_t>(width));
  put_u32(header, static_cast<std::uint32_t>(height));
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, adaptive filters, no interlace
  chunk(png, "IHDR", header.data(), header.size());
  // IDAT: the zlib header (deflate, 32 KiB window, fastest), the bands, the Adler-32 of all rows.
  put_u32(png, static_cast<std::uint32_t>(packed));
  const std::size_t start = png.size();
  png.insert(png.end(), {'I', 'D', 'A', 'T', 0x78, 0x01});
  for (const Band& band : bands) png.insert(png.end(), band.deflated.begin(), band.deflated.end());
  put_u32(png, static_cast<std::uint32_t>(adler));
  put_u32(png, static_cast<std::uint32_t>(crc32(0, png.data() + start, static_cast<uInt>(png.size() - start))));
  chunk(png, "IEND", nullptr, 0);
  return png;
}

// Poppler shares one font face between every document that embeds the same font, and this cairo
// releases a scaled font unsafely when another thread picks it up again at that moment (it aborts
// on an assertion). Drawing pages and releasing documents take turns across the process.
std::mutex& cairo_fonts() {
  static std::mutex mutex;
  return mutex;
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
    if (doc) {
      std::lock_guard lock(cairo_fonts());
      g_object_unref(doc);
    }
    g_bytes_unref(bytes);
  }
  Pdf(const Pdf&) = delete;
  Pdf& operator=(const Pdf&) = delete;
};

using raster::Surface;

// Page `index` drawn over opaque white at the scale.
[[nodiscard]] std::expected<Surface, PdfError> rasterise(PopplerDocument* doc, std::size_t index, float px_per_pt) {
  std::lock_guard lock(cairo_fonts());
  auto surface = raster::draw_page(doc, index, px_per_pt);
  if (!surface) return std::unexpected(export_error(std::move(surface.error())));
  return std::move(*surface);
}

// A rasterised page waiting for its bands; the canvas goes as soon as the last band is encoded.
struct PageWork {
  Surface surface;
  std::size_t width = 0, height = 0;
  std::vector<Band> bands;
  std::size_t left = 0;  // bands not yet encoded
};

// The bands of one preview's pages waiting for their encoding. The calling thread and the threads
// it spawned take bands from one queue, so the batch ends even when no spawned thread ever starts;
// one that starts late finds the queue empty and leaves.
class EncodeBatch {
public:
  void add(const std::shared_ptr<PageWork>& page) {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < page->bands.size(); ++i) queue_.emplace_back(page, i);
    unfinished_ += page->bands.size();
  }
  std::size_t waiting() {
    std::lock_guard lock(mutex_);
    return queue_.size();
  }
  // Encodes one waiting band; false when none was waiting.
  bool encode_one() {
    std::unique_lock lock(mutex_);
    if (queue_.empty()) return false;
    auto [page, index] = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    Band band = encode_band(page->surface.get(), index);
    lock.lock();
    page->bands[index] = std::move(band);
    const bool page_done = --page->left == 0;
    if (--unfinished_ == 0) finished_.notify_all();
    lock.unlock();
    if (page_done) page->surface.reset();
    return true;
  }
  void wait() {
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [this] { return unfinished_ == 0; });
  }

  // Starts helpers through `spawn` so that up to `wanted` are started or running, no more than
  // bands wait. A helper encodes bands until none waits, then leaves.
  static void top_up(const std::shared_ptr<EncodeBatch>& batch, const SpawnWork& spawn, std::size_t wanted) {
    std::size_t more = 0;
    {
      std::lock_guard lock(batch->mutex_);
      if (batch->helpers_ < wanted) more = std::min(wanted - batch->helpers_, batch->queue_.size());
      batch->helpers_ += more;
    }
    for (; more > 0; --more) {
      try {
        spawn([batch] {
          while (batch->encode_one()) {
          }
          std::lock_guard lock(batch->mutex_);
          --batch->helpers_;
        });
      } catch (const std::system_error&) {
        // No thread to spare: the calling thread encodes what is left.
        std::lock_guard lock(batch->mutex_);
        batch->helpers_ -= more;
        return;
      }
    }
  }

private:
  std::mutex mutex_;
  std::condition_variable finished_;
  std::deque<std::pair<std::shared_ptr<PageWork>, std::size_t>> queue_;
  std::size_t unfinished_ = 0;  // queued or being encoded
  std::size_t helpers_ = 0;     // spawned and not yet left
};

// The pages of one preview waiting to be rasterised, taken in order by the calling thread and the
// threads it lent; the results land at their page's place.
struct RasterQueue {
  RasterQueue(CompiledDocument compiled, std::size_t count, float scale)
      : document(std::move(compiled)), px_per_pt(scale), pages(count), failures(count), left_(count) {}

  bool take(std::size_t& index) {
    std::lock_guard lock(mutex_);
    if (next_ == pages.size()) return false;
    index = next_++;
    return true;
  }
  void done(std::size_t index, std::shared_ptr<PageWork> page, std::optional<PdfError> failure) {
    std::lock_guard lock(mutex_);
    pages[index] = std::move(page);
    failures[index] = std::move(failure);
    if (--left_ == 0) finished_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [this] { return left_ == 0; });
  }

  const CompiledDocument document;
  const float px_per_pt;
  // Written under the lock; read once wait() has returned.
  std::vector<std::shared_ptr<PageWork>> pages;
  std::vector<std::optional<PdfError>> failures;

private:
  std::mutex mutex_;
  std::condition_variable finished_;
  std::size_t next_ = 0;
  std::size_t left_;
};

std::shared_ptr<PageWork> page_work(Surface surface) {
  auto page = std::make_shared<PageWork>();
  page->width = static_cast<std::size_t>(cairo_image_surface_get_width(surface.get()));
  page->height = static_cast<std::size_t>(cairo_image_surface_get_height(surface.get()));
  page->bands.resize(band_count(surface.get()));
  page->left = page->bands.size();
  page->surface = std::move(surface);
  return page;
}

}  // namespace

PixelSize page_pixel_size(float width_pt, float height_pt, float px_per_pt) {
  return {raster::pixels(width_pt, px_per_pt), raster::pixels(height_pt, px_per_pt)};
}

[[nodiscard]] std::expected<std::vector<std::uint8_t>, PdfError> render_page_png(const CompiledDocument& document, std::size_t index,
                                                                   float px_per_pt) {
  const Pdf pdf(document);
  if (!pdf.doc) return std::unexpected(export_error("the compiled PDF could not be read"));
  auto surface = rasterise(pdf.doc, index, px_per_pt);
  if (!surface) return std::unexpected(std::move(surface.error()));
  const auto page = page_work(std::move(*surface));
  for (std::size_t i = 0; i < page->bands.size(); ++i) page->bands[i] = encode_band(page->surface.get(), i);
  auto png = assemble_png(page->width, page->height, page->bands);
  if (!png) return std::unexpected(export_error(std::move(png.error())));
  return std::move(*png);
}

[[nodiscard]] std::expected<std::vector<std::vector<std::uint8_t>>, PdfError> render_previews(const nlohmann::json& data,
                                                                                const ThemeConfig& config,
                                                                                std::span<const std::uint8_t> logo,
                                                                                float px_per_pt, unsigned max_pages,
                                                                                const SpawnWork& spawn) {
  auto compiled = compile_document(data, config, logo);
  if (!compiled) return std::unexpected(std::move(compiled.error()));
  std::vector<std::vector<std::uint8_t>> images;
  const std::size_t count = std::min<std::size_t>(max_pages, compiled->page_count);
  if (count == 0) return images;

  // Pages are rasterised on this thread and on up to `raster_threads` lent ones, each with its own
  // poppler document over the same bytes (one document is not to be shared between threads), one
  // page at a time across the process (`cairo_fonts`), while the bands are encoded beside them. A thread that has rasterised a page encodes until at most two
  // pages' bands wait, so a long document holds a few canvases of 5 MB, not all of them.
  const std::size_t threads = std::max(1u, std::thread::hardware_concurrency());
  auto raster = std::make_shared<RasterQueue>(std::move(*compiled), count, px_per_pt);
  auto batch = std::make_shared<EncodeBatch>();
  const auto work = [raster, batch, spawn, threads] {
    // Opened only by a thread that finds a page to draw: one that starts late leaves at once.
    std::optional<Pdf> pdf;
    for (std::size_t index = 0; raster->take(index);) {
      if (!pdf) pdf.emplace(raster->document);
      std::expected<Surface, PdfError> surface = std::unexpected(export_error("the compiled PDF could not be read"));
      if (pdf->doc) surface = rasterise(pdf->doc, index, raster->px_per_pt);
      if (!surface) {
        raster->done(index, nullptr, std::move(surface.error()));
        continue;
      }
      auto page = page_work(std::move(*surface));
      batch->add(page);
      raster->done(index, page, std::nullopt);
      // Helpers that found the queue empty while this thread rasterised have left: new ones start.
      if (spawn) EncodeBatch::top_up(batch, spawn, threads - 1);
      const std::size_t most_waiting = spawn ? 2 * page->bands.size() : 0;
      while (batch->waiting() > most_waiting) batch->encode_one();
    }
  };
  if (spawn) {
    for (std::size_t i = 1; i < std::min<std::size_t>(count, raster_threads + 1); ++i) {
      try {
        spawn(work);
      } catch (const std::system_error&) {
        break;  // no thread to spare: this thread draws what is left
      }
    }
  }
  work();
  raster->wait();
  while (batch->encode_one()) {
  }
  batch->wait();

  // The first failure in page order stops the pages after it.
  std::vector<std::shared_ptr<PageWork>> pages;
  std::optional<PdfError> raster_failure;
  for (std::size_t i = 0; i < count && !raster_failure; ++i) {
    if (raster->failures[i]) raster_failure = std::move(*raster->failures[i]);
    else pages.push_back(raster->pages[i]);
  }

  images.reserve(pages.size());
  for (const auto& page : pages) {
    auto png = assemble_png(page->width, page->height, page->bands);
    if (!png) return std::unexpected(export_error(std::move(png.error())));
    images.push_back(std::move(*png));
  }
  if (raster_failure) return std::unexpected(std::move(*raster_failure));
  return images;
}

[[nodiscard]] std::expected<std::vector<std::vector<std::uint8_t>>, PdfError> render_previews(const TemplateData& data,
                                                                                const ThemeConfig& config,
                                                                                std::span<const std::uint8_t> logo,
                                                                                float px_per_pt, unsigned max_pages,
                                                                                const SpawnWork& spawn) {
  return render_previews(template_data_to_json(data), config, logo, px_per_pt, max_pages, spawn);
}

}  // namespace tally::pdf

#define STB_IMAGE_IMPLEMENTATION
#include "tally/pdf/page_images.hpp"

#include <zlib.h>

#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>

#include "pdf_test_support.hpp"

namespace tally::pdf {
namespace {

using nlohmann::json;
using test::Image;

TEST(PageImages, PixelSizes) {
  struct Case {
    float w, h, scale;
    PixelSize want;
  };
  const float a4w = 210 / 25.4f * 72, a4h = 297 / 25.4f * 72;
  const Case cases[] = {
      {a4w, a4h, 1.6f, {952, 1347}}, {a4w, a4h, 1.4f, {833, 1179}},  {612, 792, 1.6f, {979, 1267}},
      {612, 792, 1.4f, {857, 1109}}, {0.2f, 0, 1.0f, {1, 1}},         {2.5f, 3.5f, 1.0f, {3, 4}},
      {1e10f, 1, 1.0f, {4294967295u, 1}},
  };
  for (const auto& [w, h, scale, want] : cases) EXPECT_EQ(page_pixel_size(w, h, scale), want) << w << "x" << h;
}

json pages_invoice(int copies) {
  json data = test::fixture("invoice");
  const json lines = data["lines"];
  for (int i = 0; i < copies; ++i)
    for (const auto& l : lines) data["lines"].push_back(l);
  return data;
}

TEST(PageImages, SizesCountsAndBackground) {
  ThemeConfig letter;
  letter.paper = "us-letter";
  struct Case {
    const char* what;
    json data;
    ThemeConfig config;
    float scale;
    unsigned max_pages;
    std::size_t images;
    PixelSize size;
  };
  const json invoice = test::fixture("invoice");
  const json three_pages = pages_invoice(16);
  const Case cases[] = {
      {"A4 preview", invoice, {}, 1.6f, 20, 1, {952, 1347}},
      {"design preview", invoice, {}, 1.4f, 1, 1, {833, 1179}},
      {"letter", invoice, letter, 1.6f, 20, 1, {979, 1267}},
      {"first page of several", three_pages, {}, 1.4f, 1, 1, {833, 1179}},
      {"no pages asked", invoice, {}, 1.6f, 0, 0, {}},
  };
  for (const auto& c : cases) {
    auto images = render_previews(c.data, c.config, {}, c.scale, c.max_pages);
    ASSERT_TRUE(images) << c.what << ": " << pdf_error_text(images.error());
    ASSERT_EQ(images->size(), c.images) << c.what;
    for (const auto& png : *images) {
      const Image img = Image::decode(png);
      EXPECT_EQ(img.channels, 4) << c.what;  // RGBA as stored, not just as decoded
      EXPECT_EQ(PixelSize(img.width, img.height), c.size) << c.what;
      // Margins are opaque white, not transparent.
      for (auto [x, y] : {std::pair{0, 0}, {img.width - 1, img.height - 1}, {img.width / 2, img.height - 2}}) {
        EXPECT_EQ(img.alpha(x, y), 255) << c.what;
        EXPECT_EQ(img.at(x, y), (test::Rgb{255, 255, 255})) << c.what;
      }
    }
  }
}

TEST(PageImages, PageLimitTakesTheFirstPagesInOrder) {
  const json data = pages_invoice(16);
  auto compiled = compile_document(data, default_theme_config());
  ASSERT_TRUE(compiled);
  ASSERT_GE(compiled->page_count, 3u);
  auto all = render_previews(data, default_theme_config(), {}, 1.0f, 20).value();
  ASSERT_EQ(all.size(), compiled->page_count);
  auto two = render_previews(data, default_theme_config(), {}, 1.0f, 2).value();
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0], all[0]);
  EXPECT_EQ(two[1], all[1]);
  EXPECT_NE(all[0], all[1]);
  EXPECT_EQ(render_page_png(*compiled, 1, 1.0f).value(), all[1]);
  auto missing = render_page_png(*compiled, compiled->page_count, 1.0f);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, PdfError::Kind::Export);
}

// Previews drawn at once on many threads, each lending threads of its own, come out as one drawn
// alone. (Poppler shares a font's face between documents, and this cairo can abort when two threads
// let go of and take up one scaled font at once; the race is too narrow to show on every run.)
TEST(PageImages, PreviewsDrawnAtOnceOnManyThreadsAreTheSame) {
  const json data = pages_invoice(60);
  const auto alone = render_previews(data, default_theme_config(), {}, 0.25f, 20).value();
  ASSERT_GE(alone.size(), 10u);
  std::mutex lent_mutex;
  std::vector<std::thread> lent;
  const SpawnWork spawn = [&](std::function<void()> work) {
    std::lock_guard lock(lent_mutex);
    lent.emplace_back(std::move(work));
  };
  std::atomic<int> differing = 0;
  std::vector<std::thread> callers;
  for (int t = 0; t < 4; ++t)
    callers.emplace_back([&] {
      for (int round = 0; round < 6; ++round) {
        auto images = render_previews(data, default_theme_config(), {}, 0.25f, 20, spawn);
        if (!images || *images != alone) ++differing;
      }
    });
  for (auto& caller : callers) caller.join();
  // A lent thread may still start another as its preview returns: joined until none is left.
  for (std::size_t joined = 0;; ++joined) {
    std::thread next;
    {
      std::lock_guard lock(lent_mutex);
      if (joined == lent.size()) break;
      next = std::move(lent[joined]);
    }
    next.join();
  }
  EXPECT_EQ(differing, 0);
}

// The IDAT data of a PNG inflated by zlib, which checks the stream's own checksum too; empty when
// the stream is broken.
std::vector<std::uint8_t> inflated_rows(const std::vector<std::uint8_t>& png) {
  std::vector<std::uint8_t> packed;
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::size_t size = std::size_t{png[at]} << 24 | std::size_t{png[at + 1]} << 16 |
                             std::size_t{png[at + 2]} << 8 | png[at + 3];
    if (std::string(png.begin() + at + 4, png.begin() + at + 8) == "IDAT")
      packed.insert(packed.end(), png.begin() + at + 8, png.begin() + at + 8 + size);
    at += 12 + size;
  }
  std::vector<std::uint8_t> rows(64 << 20);
  uLongf size = rows.size();
  if (uncompress(rows.data(), &size, packed.data(), packed.size()) != Z_OK) return {};
  rows.resize(size);
  return rows;
}

// Pages are encoded in bands that may run on other threads; whichever threads the caller lends,
// and whether they ever start, the images are the same whole PNG streams.
TEST(PageImages, EncodingOnLentThreadsGivesTheSameImages) {
  const json data = pages_invoice(16);
  const auto alone = render_previews(data, default_theme_config(), {}, 1.6f, 20).value();
  ASSERT_GE(alone.size(), 3u);
  for (const auto& png : alone) {
    const Image img = Image::decode(png);
    EXPECT_EQ(inflated_rows(png).size(), static_cast<std::size_t>(img.height) * (1 + 4 * img.width));
  }
  // Spawning is called from the lent threads too, at once, and even after the preview has returned:
  // the list of threads is kept under a lock, as the blocking pool keeps its own.
  std::mutex threads_mutex;
  std::vector<std::thread> threads;
  const SpawnWork on_threads = [&](std::function<void()> work) {
    std::lock_guard lock(threads_mutex);
    threads.emplace_back(std::move(work));
  };
  std::vector<std::function<void()>> never_run;
  const SpawnWork dropped = [&never_run](std::function<void()> work) { never_run.push_back(std::move(work)); };
  const SpawnWork refused = [](std::function<void()>) { throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again)); };
  for (const auto& [what, spawn] : {std::pair{"threads", on_threads}, {"never started", dropped}, {"refused", refused}}) {
    auto images = render_previews(data, default_theme_config(), {}, 1.6f, 20, spawn);
    ASSERT_TRUE(images) << what;
    EXPECT_EQ(*images, alone) << what;
  }
  // Each thread joined, and those that the joined ones started meanwhile: a joined thread starts
  // no more, so the list is complete once the count is reached.
  std::size_t joined = 0;
  for (;; ++joined) {
    std::thread next;
    {
      std::lock_guard lock(threads_mutex);
      if (joined == threads.size()) break;
      next = std::move(threads[joined]);
    }
    next.join();
  }
  EXPECT_GT(joined, 0u);
  // A helper that starts after its preview ended finds nothing to do.
  for (auto& work : never_run) work();
}

TEST(PageImages, TemplateErrorGivesNoImagesEvenForNoPages) {
  json broken = test::fixture("invoice");
  broken.erase("totals");
  for (unsigned max_pages : {0u, 1u}) {
    auto images = render_previews(broken, default_theme_config(), {}, 1.6f, max_pages);
    ASSERT_FALSE(images);
    EXPECT_EQ(images.error().kind, PdfError::Kind::Template);
  }
}

}  // namespace
}  // namespace tally::pdf

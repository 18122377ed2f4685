#include "draw_probe.hpp"

#include "child_process.hpp"
#include "pdf_test_support.hpp"

namespace tally::pdf {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// A PDF of one page of `width` × `height` points drawing `content`.
Bytes one_page_pdf(int width, int height, const std::string& content) {
  std::string pdf = "%PDF-1.7\n";
  std::vector<std::size_t> offsets;
  const auto object = [&](const std::string& body) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
  };
  object("<< /Type /Catalog /Pages 2 0 R >>");
  object("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(width) + " " + std::to_string(height) +
         "] /Contents 4 0 R >>");
  object("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  const std::size_t xref = pdf.size();
  pdf += "xref\n0 5\n0000000000 65535 f \n";
  char entry[32];
  for (std::size_t at : offsets) {
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", at);
    pdf += entry;
  }
  pdf += "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return {pdf.begin(), pdf.end()};
}

// 2,000 strokes across the page dashed every 0.02 points: tens of millions of dashes.
Bytes dashes_pdf() {
  std::string content = "[0.02 0.02] 0 d 0.05 w 0 0 m";
  char point[32];
  for (int i = 1; i <= 2000; ++i) {
    std::snprintf(point, sizeof point, " %d %.1f l", i % 2 ? 500 : 0, i * 0.4);
    content += point;
  }
  return one_page_pdf(595, 842, content + " S");
}

// The drawing process's verdicts: an ordinary page is drawn; a page past its CPU time or its
// memory, or bytes that are no PDF, are past the limit; a drawing the wall clock ends first is cut
// short.
TEST(DrawProbe, VerdictsOfTheDrawingProcess) {
  const Bytes invoice = render_pdf(test::fixture("invoice"), default_theme_config()).value();
  const WallClock system = [] { return std::chrono::steady_clock::now(); };
  const WallClock stopped = [] { return std::chrono::steady_clock::time_point{}; };
  const WallClock ahead = [] { return std::chrono::steady_clock::now() + 1h; };
  using enum DrawResult::Verdict;
  struct Case {
    const char* what;
    Bytes pdf;
    std::chrono::nanoseconds cpu;
    std::size_t memory;
    const WallClock& wall;
    DrawResult::Verdict want;
    std::string_view why;
  };
  const Case cases[] = {
      {"an invoice", invoice, 60s, logo_drawing_memory, system, drawn, ""},
      {"no PDF", {'%', 'P', 'D', 'F'}, 60s, logo_drawing_memory, system, past_limit, "the page was no readable PDF"},
      {"millions of dashes", dashes_pdf(), 200ms, logo_drawing_memory, stopped, past_cpu_time,
       "the drawing took more CPU time than it had"},
      // A canvas of 4,800 pixels square, 92 MB, where 64 MiB are allowed; the drawing of an
      // ordinary page takes about 25 MB.
      {"a page larger than the memory", one_page_pdf(3000, 3000, "0 0 m 1 1 l S"), 60s, std::size_t{64} << 20, stopped,
       past_limit, "the drawing took more memory than it had"},
      {"the wall clock past the deadline", dashes_pdf(), 60s, logo_drawing_memory, ahead, cut_short,
       "the drawing did not end in time"},
  };
  for (const Case& c : cases) {
    const auto deadline = std::chrono::steady_clock::now() + 10min;
    const DrawResult got =
        draw_first_page(c.pdf, logo_probe_scales[0], {c.cpu, c.memory, deadline}, c.wall, process_run_queue_wait);
    EXPECT_EQ(got.verdict, c.want) << c.what << ": " << got.why;
    EXPECT_EQ(got.why, c.why) << c.what;
    if (c.want == past_cpu_time) {
      EXPECT_GT(got.cpu, c.cpu) << c.what;
    }
  }
  // The wait for a CPU is read of the drawing process while it lives, and handed back with the
  // verdict, whatever the verdict.
  const RunQueueWait crowded = [](pid_t pid) { return pid > 0 ? std::chrono::nanoseconds(7ms) : 0ns; };
  const auto deadline = std::chrono::steady_clock::now() + 10min;
  EXPECT_EQ(draw_first_page(invoice, logo_probe_scales[0], {60s, logo_drawing_memory, deadline}, system, crowded).waited,
            7ms);
  EXPECT_EQ(draw_first_page(dashes_pdf(), logo_probe_scales[0], {200ms, logo_drawing_memory, deadline}, stopped, crowded)
                .waited,
            7ms);
}

}  // namespace
}  // namespace tally::pdf

#include "tally/pdf/logo_check.hpp"

#include <atomic>
#include <memory>

#include "hostile_logos.hpp"
#include "pdf_test_support.hpp"

namespace tally::pdf {
namespace {

using test::Bytes;
using test::testdata;

Bytes bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

std::string as_text(const Bytes& b) { return {b.begin(), b.end()}; }

// A WebP header claiming the given canvas (the extended form), with no pixels after it.
Bytes webp_canvas(std::uint32_t width, std::uint32_t height) {
  Bytes b = bytes_of(std::string("RIFF\x16\0\0\0WEBPVP8X\x0a\0\0\0\0\0\0\0", 24));
  for (std::uint32_t v : {width - 1, height - 1})
    for (int i = 0; i < 3; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  return b;
}

std::string base64(const Bytes& in) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < in.size(); i += 3) {
    std::uint32_t v = in[i] << 16 | (i + 1 < in.size() ? in[i + 1] << 8 : 0) | (i + 2 < in.size() ? in[i + 2] : 0);
    for (int k = 0; k < 4; ++k)
      out.push_back(k <= static_cast<int>(in.size() - i) ? alphabet[v >> (18 - 6 * k) & 63] : '=');
  }
  return out;
}

Bytes svg(std::string_view body, std::string_view before = "") {
  return bytes_of(std::string(before) +
                  R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="10" height="10">)" +
                  std::string(body) + "</svg>");
}

// `count` elements in all, the root included.
Bytes flat_svg(int count) {
  std::string body;
  for (int i = 1; i < count; ++i) body += R"(<rect width="1" height="1"/>)";
  return svg(body);
}

// One text element holding `text`, on a 100 x 40 canvas.
Bytes text_svg(std::string_view text) {
  return bytes_of(R"(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="40"><text x="0" y="20">)" +
                  std::string(text) + "</text></svg>");
}

// `count` text elements: a text and its tspans, each holding one letter.
Bytes spans_svg(int count) {
  std::string body = "<text>";
  for (int i = 1; i < count; ++i) body += "<tspan>a</tspan>";
  return svg(body + "</text>");
}

std::string repeated(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// Elements nested `levels` deep, the root and the innermost shape included.
Bytes nested_svg(int levels) {
  std::string body;
  for (int i = 2; i < levels; ++i) body += "<g>";
  body += R"(<rect width="10" height="10"/>)";
  for (int i = 2; i < levels; ++i) body += "</g>";
  return svg(body);
}

TEST(LogoCheck, KindsSizesAndSvgReferences) {
  const Bytes png = testdata("logo.png");
  Bytes truncated_png(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(png.size() / 2));
  const Bytes jpg = testdata("logos/logo.jpg");
  Bytes truncated_jpg(jpg.begin(), jpg.begin() + static_cast<std::ptrdiff_t>(jpg.size() / 2));
  // The smallest GIF and WebPs (lossless and lossy) of one pixel.
  const Bytes gif = bytes_of(std::string("GIF89a\1\0\1\0\x80\0\0\xff\xff\xff\0\0\0!\xf9\4\1\0\0\0\0,\0\0\0\0\1\0\1\0\0\2\2D\1\0;", 43));
  const Bytes webp = bytes_of(std::string("RIFF\x1a\0\0\0WEBPVP8L\x0d\0\0\0\x2f\0\0\0\x10\x07\x10\x11\x11\x88\x88\xfe\x07\0", 34));
  const std::string huge_png = base64(testdata("logos/30000x30000.png"));
  const std::string small_png = base64(png);
  // 3 KB of file, 25 megapixels (one bit each) of image.
  const std::string full_png = R"(<image href="data:image/png;base64,)" + base64(testdata("logos/5000x5000.png")) + R"("/>)";
  const std::string pixel_gif = R"(<image href="data:image/gif;base64,)" + base64(gif) + R"("/>)";

  // An image inside an SVG inside an SVG …: `levels` images deep, a PNG at the bottom.
  const auto embedding = [&](int levels) {
    std::string inner = R"(<image href="data:image/png;base64,)" + small_png + R"("/>)";
    for (int level = 1; level < levels; ++level)
      inner = R"(<image href="data:image/svg+xml;base64,)" + base64(svg(inner)) + R"("/>)";
    return svg(inner);
  };
  // Entities of a thousand letters, tenfold at each level: 20 MB from a few hundred bytes.
  std::string entities = "<!DOCTYPE svg [<!ENTITY a \"" + std::string(1000, 'x') + "\">";
  for (char name = 'b'; name <= 'e'; ++name)
    entities += std::string("<!ENTITY ") + name + " \"" + repeated(std::string("&") + static_cast<char>(name - 1) + ";", 10) + "\">";
  entities += "]>";
  // One element of 20,000 attributes with a prefix bound to a name of 100,000 letters.
  std::string prefixed = R"(<rect xmlns:p=")" + std::string(100'000, 'n') + R"(")";
  for (int i = 0; i < 20'000; ++i) prefixed += " p:a" + std::to_string(i) + R"(="1")";
  prefixed += "/>";

  using enum LogoProblem;
  struct Case {
    const char* what;
    Bytes bytes;
    std::expected<LogoKind, LogoProblem> header, full;
  };
  const auto ok = [](LogoKind k) { return std::expected<LogoKind, LogoProblem>(k); };
  const auto no = [](LogoProblem p) { return std::expected<LogoKind, LogoProblem>(std::unexpect, p); };
  const Case cases[] = {
      {"png", png, ok(LogoKind::png), ok(LogoKind::png)},
      {"jpeg", jpg, ok(LogoKind::jpeg), ok(LogoKind::jpeg)},
      {"gif", gif, ok(LogoKind::gif), ok(LogoKind::gif)},
      {"webp", webp, ok(LogoKind::webp), ok(LogoKind::webp)},
      {"svg", testdata("logo.svg"), ok(LogoKind::svg), ok(LogoKind::svg)},
      // Damage past the header shows only when the pixels are decoded.
      {"half a png", truncated_png, ok(LogoKind::png), no(unreadable)},
      {"half a jpeg", truncated_jpg, ok(LogoKind::jpeg), no(unreadable)},
      {"text named .png", testdata("logos/text.png"), no(unreadable), no(unreadable)},
      {"empty", {}, no(unreadable), no(unreadable)},
      {"png signature only", bytes_of("\x89PNG\r\n\x1a\n"), no(unreadable), no(unreadable)},
      {"bmp", bytes_of("BM\x3a\0\0\0\0\0\0\0\x36\0\0\0"), no(unreadable), no(unreadable)},
      // 109 KB of file, 900 megapixels of image: refused from its header, before any decoding.
      {"30000 x 30000 png", testdata("logos/30000x30000.png"), no(too_many_pixels), no(too_many_pixels)},
      {"webp of 5000 x 5000", webp_canvas(5000, 5000), ok(LogoKind::webp), ok(LogoKind::webp)},
      {"webp of 5000 x 5001", webp_canvas(5000, 5001), no(too_many_pixels), no(too_many_pixels)},
      {"broken svg", testdata("logos/broken.svg"), no(unreadable), no(unreadable)},
      {"svg with an external image", testdata("logos/external.svg"), no(external_reference), no(external_reference)},
      {"html, not svg", bytes_of("<html><svg/></html>"), no(unreadable), no(unreadable)},
      {"svg outside the SVG namespace", bytes_of(R"(<svg width="10" height="10"><rect width="10"/></svg>)"),
       no(unreadable), no(unreadable)},
      {"svg of width 0", bytes_of(R"(<svg xmlns="http://www.w3.org/2000/svg" width="0" height="10"/>)"),
       no(unreadable), no(unreadable)},
      {"svg of a relative width", bytes_of(R"(<svg xmlns="http://www.w3.org/2000/svg" width="50%" height="1cm"/>)"),
       ok(LogoKind::svg), ok(LogoKind::svg)},
      {"<svg past the engine's first 2 KiB", svg("", "<!--" + std::string(2100, ' ') + "-->"), no(unreadable),
       no(unreadable)},
      {"svg with blanks, a BOM and a comment first", svg("", "\xef\xbb\xbf <!-- logo -->\n"), ok(LogoKind::svg),
       ok(LogoKind::svg)},
      {"use of another file", svg(R"(<use href="parts.svg#mark"/>)"), no(external_reference), no(external_reference)},
      {"local use and gradient", svg(R"~(<defs><linearGradient id="g"/><rect id="r"/></defs><use xlink:href="#r" fill="url(#g)" style="fill: url( '#g' )"/>)~"),
       ok(LogoKind::svg), ok(LogoKind::svg)},
      {"fill from an address", svg(R"~(<rect fill="url(https://example.com/p.svg#g)"/>)~"), no(external_reference),
       no(external_reference)},
      {"style sheet url", svg("<style>rect { fill: url(file:///etc/passwd) }</style>"), no(external_reference),
       no(external_reference)},
      {"style sheet import", svg("<style>@import 'https://example.com/a.css';</style>"), no(external_reference),
       no(external_reference)},
      {"stylesheet instruction", svg("", "<?xml-stylesheet href=\"a.css\"?>"), no(external_reference),
       no(external_reference)},
      {"entity from a file", svg("&x;", "<!DOCTYPE svg [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"),
       no(external_reference), no(external_reference)},
      {"embedded png", svg(R"(<image href="data:image/png;base64,)" + small_png + R"("/>)"), ok(LogoKind::svg),
       ok(LogoKind::svg)},
      {"embedded 30000 x 30000 png", svg(R"(<image href="data:image/png;base64,)" + huge_png + R"("/>)"),
       no(too_many_pixels), no(too_many_pixels)},
      // An SVG's pictures count together, those of the images it embeds with them: 25 megapixels in
      // all pass, one pixel more does not, and neither does a second picture of 25 megapixels (it is
      // refused from its header, before it is decoded).
      {"embedded 5000 x 5000 png", svg(full_png), ok(LogoKind::svg), ok(LogoKind::svg)},
      {"embedded 5000 x 5000 png and a pixel", svg(full_png + pixel_gif), no(too_many_pixels_in_all),
       no(too_many_pixels_in_all)},
      {"two embedded 5000 x 5000 pngs, one inside an embedded svg",
       svg(full_png + R"(<image href="data:image/svg+xml;base64,)" + base64(svg(full_png)) + R"("/>)"),
       no(too_many_pixels_in_all), no(too_many_pixels_in_all)},
      {"embedded svg with an external image",
       svg(R"(<image href="data:image/svg+xml,%3Csvg xmlns='http://www.w3.org/2000/svg'%3E%3Cimage href='a.png'/%3E%3C/svg%3E"/>)"),
       no(external_reference), no(external_reference)},
      // An image in an image in an image is as deep as images go; one level more is refused as
      // too deeply embedded (before: as nested more than 100 levels deep, which it was not).
      {"an image two levels down", embedding(max_embedded_levels), ok(LogoKind::svg), ok(LogoKind::svg)},
      {"an image three levels down", embedding(max_embedded_levels + 1), no(too_deeply_embedded),
       no(too_deeply_embedded)},
      // Entities that expand to 20 MB (before: the parser's own limit, refused as unreadable).
      {"entities of 20 MB", svg("<style>&e;&e;</style>", entities), no(too_much_expansion), no(too_much_expansion)},
      {"a few entities", svg("<title>&b;</title>", entities), ok(LogoKind::svg), ok(LogoKind::svg)},
      // Prefixes are resolved here, not by copying a namespace name into every name that uses it
      // (before: this took minutes).
      {"a long namespace name on many attributes", svg(prefixed), ok(LogoKind::svg), ok(LogoKind::svg)},
      {"svg of a prefix bound to the SVG namespace",
       bytes_of(R"(<svg:svg xmlns:svg="http://www.w3.org/2000/svg" width="10" height="10"><svg:rect width="1"/></svg:svg>)"),
       ok(LogoKind::svg), ok(LogoKind::svg)},
      {"svg whose prefix is bound to another namespace",
       bytes_of(R"(<svg:svg xmlns:svg="http://example.com/" xmlns="http://www.w3.org/2000/svg" width="10"/>)"),
       no(unreadable), no(unreadable)},
      {"element of an unbound prefix", svg("<a:rect/>"), no(unreadable), no(unreadable)},
      {"attribute of an unbound prefix", svg(R"(<rect a:b="1"/>)"), no(unreadable), no(unreadable)},
      {"prefix bound only inside a sibling", svg(R"(<g xmlns:a="urn:a"><a:rect/></g><a:rect/>)"), no(unreadable),
       no(unreadable)},
      {"100 levels", nested_svg(max_svg_depth), ok(LogoKind::svg), ok(LogoKind::svg)},
      {"101 levels", nested_svg(max_svg_depth + 1), no(too_deep), no(too_deep)},
      {"100,000 nested groups", nested_svg(100'000), no(too_deep), no(too_deep)},
      {"10,000 elements", flat_svg(max_svg_elements), ok(LogoKind::svg), ok(LogoKind::svg)},
      {"10,001 elements", flat_svg(max_svg_elements + 1), no(too_many_elements), no(too_many_elements)},
      // Characters, not bytes: 1,000 of two bytes each pass.
      {"1,000 characters of text", text_svg(repeated("\u00e9", max_svg_text)), ok(LogoKind::svg), ok(LogoKind::svg)},
      {"1,001 characters of text", text_svg(std::string(max_svg_text + 1, 'a')), no(too_much_text), no(too_much_text)},
      {"one text of 1,000,000 characters", text_svg(std::string(1'000'000, 'a')), no(too_much_text), no(too_much_text)},
      {"text summed over tspans and texts",
       svg("<text>" + std::string(400, 'a') + "<tspan>" + std::string(400, 'b') + "</tspan></text><text>" +
           std::string(201, 'c') + "</text>"),
       no(too_much_text), no(too_much_text)},
      {"characters outside text elements", svg("<title>" + std::string(5000, 't') + "</title><desc>" +
                                               std::string(5000, 'd') + "</desc>"),
       ok(LogoKind::svg), ok(LogoKind::svg)},
      {"200 text elements", spans_svg(max_svg_text_elements), ok(LogoKind::svg), ok(LogoKind::svg)},
      {"201 text elements", spans_svg(max_svg_text_elements + 1), no(too_many_texts), no(too_many_texts)},
      // An embedded image counts with the logo that embeds it.
      {"text of an embedded svg counted with its own",
       svg("<text>" + std::string(600, 'a') + R"(</text><image href="data:image/svg+xml;base64,)" +
           base64(text_svg(std::string(600, 'b'))) + R"("/>)"),
       no(too_much_text), no(too_much_text)},
  };
  for (const auto& [what, bytes, header, full] : cases) {
    EXPECT_EQ(check_logo(bytes, LogoCheck::header), header) << what;
    EXPECT_EQ(check_logo(bytes, LogoCheck::full), full) << what;
  }
}

// This process's peak memory in MiB since the last reset_peak_memory().
std::size_t peak_memory_mib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmHWM:")) return std::stoul(line.substr(6)) / 1024;
  return 0;
}
void reset_peak_memory() { std::ofstream("/proc/self/clear_refs") << "5"; }

// A GIF of one picture whose codes are given by hand, each `width` bits wide.
Bytes gif_of(std::uint16_t width, std::uint16_t height, std::initializer_list<std::pair<std::uint32_t, int>> codes) {
  Bytes data;
  std::uint32_t acc = 0;
  int count = 0;
  for (const auto& [code, bits] : codes) {
    acc |= code << count;
    for (count += bits; count >= 8; count -= 8, acc >>= 8) data.push_back(static_cast<std::uint8_t>(acc));
  }
  if (count) data.push_back(static_cast<std::uint8_t>(acc));
  Bytes out = bytes_of(std::string("GIF89a", 6));
  for (std::uint16_t v : {width, height}) out.insert(out.end(), {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)});
  out.insert(out.end(), {0x81, 0, 0, 0, 0, 0, 255, 255, 255, 0, 0, 0, 0, 0, 0, ','});
  out.insert(out.end(), {0, 0, 0, 0});
  for (std::uint16_t v : {width, height}) out.insert(out.end(), {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)});
  out.insert(out.end(), {0, 2, static_cast<std::uint8_t>(data.size())});
  out.insert(out.end(), data.begin(), data.end());
  out.insert(out.end(), {0, ';'});
  return out;
}

// A grey PNG of 8 bits whose image data is `rows`, deflated.
Bytes png_of(std::uint8_t width, std::uint8_t height, bool interlaced, const Bytes& rows) {
  Bytes idat(compressBound(static_cast<uLong>(rows.size())));
  uLongf size = idat.size();
  EXPECT_EQ(compress(idat.data(), &size, rows.data(), static_cast<uLong>(rows.size())), Z_OK);
  idat.resize(size);
  Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  test::append_chunk(out, "IHDR", {0, 0, 0, width, 0, 0, 0, height, 8, 0, 0, 0, interlaced});
  test::append_chunk(out, "IDAT", idat);
  test::append_chunk(out, "IEND", {});
  return out;
}

// Decoding costs what the header's sizes allow, however much data follows them: a JPEG whose last
// scan repeats is refused from its count of scans, as the engine refuses it (before: a 5000 x 5000
// one of 2,000 repeats was decoded, tens of seconds, and accepted); a PNG of 10 x 10 pixels whose
// image data inflates to gigabytes is inflated as far as its hundred pixels (before: refused after
// half a minute and gigabytes of memory); a GIF's codes are read until its picture is full.
TEST(LogoCheck, DecodingCostsWhatTheSizesAllowHoweverTheDataLies) {
  using enum LogoProblem;
  const auto ok = [](LogoKind k) { return std::expected<LogoKind, LogoProblem>(k); };
  const auto no = [](LogoProblem p) { return std::expected<LogoKind, LogoProblem>(std::unexpect, p); };
  struct Case {
    const char* what;
    Bytes bytes;
    std::expected<LogoKind, LogoProblem> header, full;
  };
  // Ten rows of a filter byte and ten pixels; interlaced, the seven passes of 10 x 10 take 120.
  Bytes bad_filter(110, 0);
  bad_filter[11] = 5;
  const Case cases[] = {
      {"jpeg of 100 scans", test::progressive_jpeg(64, 48, max_jpeg_scans - 2), ok(LogoKind::jpeg), ok(LogoKind::jpeg)},
      {"jpeg of 101 scans", test::progressive_jpeg(64, 48, max_jpeg_scans - 1), no(too_many_scans), no(too_many_scans)},
      {"5000 x 5000 jpeg whose last scan repeats 2,000 times", test::progressive_jpeg(5000, 5000, 2000),
       no(too_many_scans), no(too_many_scans)},
      {"10 x 10 png of 4.9 MB of image data", test::lying_png(4'900'000), ok(LogoKind::png), ok(LogoKind::png)},
      {"png of its rows exactly", png_of(10, 10, false, Bytes(110, 0)), ok(LogoKind::png), ok(LogoKind::png)},
      {"png a byte short", png_of(10, 10, false, Bytes(109, 0)), ok(LogoKind::png), no(unreadable)},
      {"png with a filter of kind 5", png_of(10, 10, false, bad_filter), ok(LogoKind::png), no(unreadable)},
      {"interlaced png", png_of(10, 10, true, Bytes(120, 0)), ok(LogoKind::png), ok(LogoKind::png)},
      {"interlaced png a byte short", png_of(10, 10, true, Bytes(119, 0)), ok(LogoKind::png), no(unreadable)},
      {"1 x 1 gif of 256 KB of ever longer codes", test::lzw_gif(256), ok(LogoKind::gif), ok(LogoKind::gif)},
      // Clear, a pixel, a pixel, end: the picture of 2 x 1 is whole.
      {"gif of two pixels", gif_of(2, 1, {{4, 3}, {1, 3}, {2, 3}, {5, 3}}), ok(LogoKind::gif), ok(LogoKind::gif)},
      {"gif without a clear code first", gif_of(2, 1, {{1, 3}, {2, 3}, {5, 3}}), ok(LogoKind::gif), no(unreadable)},
      {"gif naming an entry not yet made", gif_of(2, 1, {{4, 3}, {1, 3}, {7, 3}, {5, 3}}), ok(LogoKind::gif),
       no(unreadable)},
  };
  for (const auto& [what, bytes, header, full] : cases) {
    EXPECT_EQ(check_logo(bytes, LogoCheck::header), header) << what;
    reset_peak_memory();
    const std::size_t before = peak_memory_mib();
    EXPECT_EQ(check_logo(bytes, LogoCheck::full), full) << what;
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // (A sanitizer's shadow memory would say nothing about what the check holds.)
    EXPECT_LT(peak_memory_mib(), before + 64) << what << ": MiB at the peak, from " << before;
#endif
  }
}

TEST(LogoCheck, TheEngineDrawsWhatPassesAndGoesWithoutWhatDoesNot) {
  const nlohmann::json data = test::fixture("invoice");
  const ThemeConfig cfg = default_theme_config();
  const auto without = render_pdf(data, cfg).value();
  const auto images = [](const std::vector<std::uint8_t>& pdf) {
    const std::string list = test::poppler_tool("pdfimages", pdf, "-list");
    return std::count(list.begin(), list.end(), '\n') - 2;  // two lines of heading
  };
  // What passes the check is drawn: the limits sit below what the engine can take.
  for (const Bytes& logo : {testdata("logo.png"), testdata("logo.svg"), nested_svg(max_svg_depth),
                            testdata("logos/logo.jpg")}) {
    ASSERT_TRUE(check_logo(logo, LogoCheck::full));
    const auto pdf = render_pdf(data, cfg, logo);
    ASSERT_TRUE(pdf) << pdf_error_text(pdf.error());
    EXPECT_NE(*pdf, without) << as_text(logo).substr(0, 40);
  }
  EXPECT_EQ(images(without), 0);
  EXPECT_GT(images(render_pdf(data, cfg, testdata("logo.png")).value()), 0);

  // The 30000 x 30000 PNG, an SVG that ends the helper, bytes that are no image, a broken SVG and
  // a WebP whose header is sound but whose pixels are not (it passes the check, the engine fails
  // on it, and the document is typeset again without it): the document still comes, logo-less.
  Bytes damaged_webp = bytes_of(std::string("RIFF\x1a\0\0\0WEBPVP8L\x0d\0\0\0\x2f\0\0\0\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff", 34));
  ASSERT_TRUE(check_logo(damaged_webp, LogoCheck::header));
  // A stored SVG of one text of 1,000,000 characters, which the engine would typeset for minutes,
  // is left out without being compiled.
  for (const Bytes& logo : {testdata("logos/30000x30000.png"), nested_svg(100'000), testdata("logos/text.png"),
                            testdata("logos/broken.svg"), testdata("logos/external.svg"), damaged_webp,
                            text_svg(std::string(1'000'000, 'a'))}) {
    const auto pdf = render_pdf(data, cfg, logo);
    ASSERT_TRUE(pdf) << pdf_error_text(pdf.error()) << as_text(logo).substr(0, 40);
    EXPECT_EQ(*pdf, without) << as_text(logo).substr(0, 40);
  }
}

// A logo within every limit that the engine still cannot draw in time: each of its 5,000 uses
// repeats a text of 900 characters, minutes of typesetting. The first document waits for the
// logo's budget, goes without it and comes in seconds; the verdict is kept, so the next one goes
// without it at once, on the same helper. The machine is taken for quiet whatever it is doing:
// on a crowded one no verdict is kept (ASlowVerdictIsKeptOnlyWhenNothingCrowdedTheProbe).
TEST(LogoCheck, ALogoThatIsNotDrawnInTimeIsLeftOutAndRemembered) {
  set_logo_probe_run_queue_wait([](pid_t) { return std::chrono::nanoseconds(0); });
  const nlohmann::json data = test::fixture("invoice");
  const ThemeConfig cfg = default_theme_config();
  const auto without = render_pdf(data, cfg).value();
  const Bytes slow = svg(R"(<defs><text id="t">)" + repeated("ab ", 300) + "</text></defs>" +
                         repeated(R"(<use href="#t"/>)", 5000));
  ASSERT_TRUE(check_logo(slow, LogoCheck::full));
  const auto first = render_pdf(data, cfg, slow);
  ASSERT_TRUE(first) << pdf_error_text(first.error());
  EXPECT_EQ(*first, without);
  const pid_t helper = engine_helper_pid().value();
  EXPECT_EQ(render_pdf(data, cfg, slow).value(), without);
  EXPECT_EQ(engine_helper_pid().value(), helper);
  // A logo that is drawn in time is drawn, on the same helper.
  EXPECT_NE(render_pdf(data, cfg, testdata("logo.svg")).value(), without);
  set_logo_probe_run_queue_wait({});
}

// A filter is rasterised at the size it is drawn, at a cost that grows steeply with it: this
// dilation takes the engine about a second at the default height of 16 mm and from 45 s to past
// the compilation's time limit at 40 mm, the largest logo height. The logo is probed at the height
// the document draws it, so a document and a preview at 40 mm come without it, in the logo's
// budget and a compilation; drawn small, the same logo is drawn.
TEST(LogoCheck, ALogoSlowAtTheDocumentsHeightIsLeftOut) {
  const nlohmann::json data = test::fixture("invoice");
  ThemeConfig cfg = default_theme_config();
  cfg.logo_height = 40;
  const Bytes filtered = bytes_of(
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="40"><filter id="f" x="0" y="0" width="1" )"
      R"(height="1"><feMorphology operator="dilate" radius="14"/></filter>)"
      R"~(<rect width="100" height="40" fill="#1e40af" filter="url(#f)"/></svg>)~");
  ASSERT_TRUE(check_logo(filtered, LogoCheck::full));

  const auto pdf = render_pdf(data, cfg, filtered);
  ASSERT_TRUE(pdf) << pdf_error_text(pdf.error());
  EXPECT_EQ(*pdf, render_pdf(data, cfg).value());
  const auto pages = render_previews(data, cfg, filtered, 1.6f, 1);
  ASSERT_TRUE(pages) << pdf_error_text(pages.error());
  EXPECT_EQ(*pages, render_previews(data, cfg, {}, 1.6f, 1).value());

  cfg.logo_height = 6;
  EXPECT_NE(render_pdf(data, cfg, filtered).value(), render_pdf(data, cfg).value());
}

// A drop shadow as designers export one: a blur, an offset and a merge over a rectangle, a circle
// and a word. `tag` makes bytes of their own, on which no verdict is kept yet.
Bytes drop_shadow_svg(std::string_view tag) {
  return bytes_of(
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="120" height="48" viewBox="0 0 120 48"><defs>)"
      R"(<filter id="shadow" x="-10%" y="-10%" width="130%" height="140%">)"
      R"(<feGaussianBlur in="SourceAlpha" stdDeviation="2"/><feOffset dx="2" dy="2" result="offset"/>)"
      R"(<feMerge><feMergeNode in="offset"/><feMergeNode in="SourceGraphic"/></feMerge></filter></defs>)"
      R"~(<g filter="url(#shadow)"><rect x="4" y="6" width="36" height="36" rx="6" fill="#1e40af"/>)~"
      R"(<circle cx="22" cy="24" r="9" fill="#ffffff"/><text x="48" y="32" font-family="Inter" font-size="20" )"
      R"(font-weight="700" fill="#1f2937">Acme</text></g></svg><!-- )" +
      std::string(tag) + " -->");
}

// A busy machine stretches the wall clock, not the work: a logo is judged by the CPU time that
// typesetting and drawing it take. A probe whose wall clock runs past the logo's budget still draws
// the logo; one whose wall clock runs past a compilation's limit leaves it out of that one document
// and keeps no verdict, so that the logo is drawn once the machine is quiet.
TEST(LogoCheck, ALogoIsJudgedByItsOwnWorkNotByTheMachinesLoad) {
  using namespace std::chrono_literals;
  const nlohmann::json data = test::fixture("invoice");
  ThemeConfig cfg = default_theme_config();
  cfg.logo_height = 40;
  const auto without = render_pdf(data, cfg).value();
  struct Case {
    const char* what;
    std::chrono::milliseconds ahead;
    bool drawn_meanwhile;
  };
  const Case cases[] = {
      {"a wall clock past the logo's budget", default_logo_time_budget + 1s, true},
      {"a wall clock past a compilation's time limit", default_compile_timeout + 1s, false},
  };
  for (const auto& [what, ahead, drawn_meanwhile] : cases) {
    const Bytes logo = drop_shadow_svg(what);
    ASSERT_TRUE(check_logo(logo, LogoCheck::full));
    // The probe's first reading starts it; every later one finds the clock `ahead` of the system's.
    auto readings = std::make_shared<std::atomic<int>>(0);
    set_logo_probe_wall_clock([readings, ahead] {
      const auto now = std::chrono::steady_clock::now();
      return readings->fetch_add(1) == 0 ? now : now + ahead;
    });
    const auto busy = render_pdf(data, cfg, logo);
    set_logo_probe_wall_clock({});
    ASSERT_TRUE(busy) << pdf_error_text(busy.error());
    EXPECT_GT(readings->load(), 1) << what;
    EXPECT_EQ(*busy != without, drawn_meanwhile) << what;
    EXPECT_TRUE(render_pdf(data, cfg, logo).value() != without) << what << ": left out once the machine is quiet";
  }
}

// A probe past its budget while the machine kept its process waiting for a CPU (as long as a
// quarter of the time it ran, or longer) proves nothing about the logo: it is left out of that
// document, and the next one probes it again. One past its budget while nothing crowded it keeps
// its verdict. Both halves of the probe: the typesetting (every logo is past a budget of a
// millisecond) and the drawing (millions of dashes, seconds of a reader's time, drawn after a
// typesetting of milliseconds; each drawing passes the gate once).
TEST(LogoCheck, ASlowVerdictIsKeptOnlyWhenNothingCrowdedTheProbe) {
  using namespace std::chrono_literals;
  const nlohmann::json data = test::fixture("invoice");
  ThemeConfig cfg = default_theme_config();
  cfg.logo_height = 40;
  const auto without = render_pdf(data, cfg).value();
  using Waited = std::function<std::chrono::nanoseconds(pid_t)>;
  // Each reading finds a second more of waiting: crowded whatever the probe's CPU time.
  const auto crowded = [] {
    return [waited = std::make_shared<std::atomic<int>>(0)](pid_t) { return std::chrono::nanoseconds(waited->fetch_add(1) * 1s); };
  };
  const auto quiet = [](pid_t) { return std::chrono::nanoseconds(0); };
  auto drawings = std::make_shared<std::atomic<int>>(0);
  set_logo_drawing_gate([drawings] { drawings->fetch_add(1); });
  struct Case {
    const char* what;
    bool crowded;
  };
  for (const auto& [what, was_crowded] : {Case{"crowded", true}, Case{"quiet", false}}) {
    // The typesetting.
    const Bytes shadow = drop_shadow_svg(std::string("verdict, ") + what);
    set_logo_time_budget(1ms);
    set_logo_probe_run_queue_wait(was_crowded ? Waited(crowded()) : Waited(quiet));
    EXPECT_EQ(render_pdf(data, cfg, shadow).value(), without) << what;
    set_logo_time_budget(default_logo_time_budget);
    set_logo_probe_run_queue_wait({});
    EXPECT_EQ(render_pdf(data, cfg, shadow).value() != without, was_crowded) << what << ": probed again";

    // The drawing.
    std::string dashes = test::dashed_zigzag_svg();
    dashes += std::string("<!-- ") + what + " -->";
    const Bytes dashed(dashes.begin(), dashes.end());
    set_logo_probe_run_queue_wait(was_crowded ? Waited(crowded()) : Waited(quiet));
    const int before = drawings->load();
    set_logo_time_budget(800ms);
    EXPECT_EQ(render_pdf(data, cfg, dashed).value(), without) << what;
    EXPECT_EQ(render_pdf(data, cfg, dashed).value(), without) << what;
    set_logo_probe_run_queue_wait({});
    set_logo_time_budget(default_logo_time_budget);
    EXPECT_EQ(drawings->load() - before, was_crowded ? 2 : 1) << what << ": drawings of the dashes";
  }
  set_logo_drawing_gate({});
}

// Only the logo is timed, never the document: an invoice that takes longer to typeset than the
// logo's budget keeps its logo.
TEST(LogoCheck, ALongDocumentKeepsAGoodLogo) {
  nlohmann::json data = test::fixture("invoice");
  const nlohmann::json line = data["lines"][0];
  for (int i = 0; i < 500; ++i) data["lines"].push_back(line);
  const ThemeConfig cfg = default_theme_config();
  const auto started = std::chrono::steady_clock::now();
  const auto without = compile_document(data, cfg).value();
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  // Bytes of its own, so that no earlier verdict on the fixture answers for it.
  Bytes logo = testdata("logo.svg");
  for (char c : std::string("<!-- long document -->")) logo.push_back(static_cast<std::uint8_t>(c));

  // A budget that the document runs past and the logo alone does not (it draws in milliseconds).
  set_logo_time_budget(std::max(took / 2, std::chrono::milliseconds(100)));
  const auto with = compile_document(data, cfg, logo);
  set_logo_time_budget(default_logo_time_budget);
  ASSERT_TRUE(with) << pdf_error_text(with.error());
  EXPECT_EQ(with->page_count, without.page_count);
  EXPECT_NE(with->pdf, without.pdf) << "the logo was left out; the document took " << took.count() << " ms";
}

}  // namespace
}  // namespace tally::pdf

// Every theme with an invoice and a statement, with and without a logo: the texts in reading order,
// only embedded fonts, and the theme's own decorations found by probing the page image. The page
// images are kept in test-artifacts/pdf-themes/ for a person to look at.
#include <functional>
#include <set>
#include <sstream>

#include "pdf_test_support.hpp"

namespace tally::pdf {
namespace {

using nlohmann::json;
using test::hex;
using test::Image;
using test::lighten;
using test::near;
using test::Rgb;

constexpr float scale = 1.6f;
const Rgb white{255, 255, 255};

int px(double mm) { return static_cast<int>(std::lround(mm / 25.4 * 72 * scale)); }

struct Page {
  const Image& img;
  Rgb p, a;
  int m;  // page margin in pixels
  int left() const { return m + 2; }
  int right() const { return img.width - m - 2; }
  // Rows whose pixels across the text width are at least `share` near c.
  std::vector<int> rows(Rgb c, double share = 0.95, int tolerance = 8) const {
    return img.rows_of(c, left(), right(), share, tolerance);
  }
  std::vector<int> rows_in_top_half(Rgb c, double share = 0.95, int tolerance = 8) const {
    auto all = rows(c, share, tolerance);
    std::erase_if(all, [&](int y) { return y > img.height / 2; });
    return all;
  }
};

// The signature decorations of each theme on page 1 (with its preset colours, margin "normal").
using Probe = std::function<void(const Page&, const CompiledDocument&)>;

const std::map<std::string, Probe> probes = {
    {"classic",
     [](const Page& pg, const CompiledDocument&) {
       EXPECT_EQ(pg.img.at(0, 0), white);
       EXPECT_FALSE(pg.rows_in_top_half(pg.p, 0.97, 30).empty()) << "the coloured rule under the title";
       EXPECT_FALSE(pg.rows(lighten(pg.p, 0.88), 0.5).empty()) << "the tinted table header";
     }},
    {"modern",
     [](const Page& pg, const CompiledDocument&) {
       // The band meets the page edges: its fill reaches the top-left and top-right pixels.
       EXPECT_TRUE(near(pg.img.at(0, 0), pg.p)) << pg.img.at(0, 0);
       EXPECT_TRUE(near(pg.img.at(pg.img.width - 1, 0), pg.p));
       EXPECT_TRUE(near(pg.img.at(0, pg.m + px(10)), pg.p)) << "the band is taller than the margin";
       EXPECT_FALSE(pg.rows(pg.a, 0.5).empty()) << "the accent table header";
     }},
    {"minimal",
     [](const Page& pg, const CompiledDocument&) {
       EXPECT_EQ(pg.img.at(0, 0), white);
       EXPECT_FALSE(pg.rows_in_top_half(Rgb{200, 200, 200}, 0.97, 25).empty()) << "the hairline";
       EXPECT_TRUE(pg.rows(pg.p, 0.5).empty()) << "no coloured fills";
     }},
    {"bold",
     [](const Page& pg, const CompiledDocument&) {
       // The bar runs across the whole page width from y = 0, 7 mm high.
       EXPECT_GE(pg.img.row_share(0, 0, pg.img.width, pg.p), 0.99);
       EXPECT_GE(pg.img.row_share(px(7) - 3, 0, pg.img.width, pg.p), 0.99);
       EXPECT_EQ(pg.img.at(0, px(7) + 3), white);
       EXPECT_FALSE(pg.rows(Rgb{25, 25, 25}, 0.5).empty()) << "the dark table header";
     }},
    {"elegant",
     [](const Page& pg, const CompiledDocument& doc) {
       EXPECT_EQ(pg.img.at(0, 0), white);
       // Two fine rules about 1 pt apart: resolved at 4 px/pt, rows across the text width that
       // are tinted with p (a warm brown: red well above blue) fall into two groups.
       const Image fine = Image::decode(render_page_png(doc, 0, 4.0f).value());
       const int left = pg.left() * 4 / 1.6, right = pg.right() * 4 / 1.6;
       std::vector<int> rules;
       for (int y = 0; y < fine.height / 2; ++y) {
         int tinted = 0;
         for (int x = left; x < right; ++x) {
           const Rgb c = fine.at(x, y);
           tinted += c != white && c.r > c.b + 20;
         }
         if (tinted >= 0.97 * (right - left)) rules.push_back(y);
       }
       ASSERT_FALSE(rules.empty());
       std::vector<int> groups = {rules.front()};
       for (std::size_t i = 1; i < rules.size(); ++i)
         if (rules[i] > rules[i - 1] + 1) groups.push_back(rules[i]);
       ASSERT_GE(groups.size(), 2u) << "a double rule";
       EXPECT_LE(groups[1] - groups[0], 12) << "the two rules lie close together";
     }},
    {"corporate",
     [](const Page& pg, const CompiledDocument&) {
       EXPECT_EQ(pg.img.at(0, 0), white);
       EXPECT_TRUE(near(pg.img.at(pg.right() - 4, pg.m + px(5)), pg.p)) << "the title box, top right";
       EXPECT_FALSE(pg.rows(Rgb{246, 246, 246}, 0.97, 2).empty()) << "the grey panel";
       EXPECT_FALSE(pg.rows(pg.p, 0.97).empty()) << "the solid table header";
     }},
    {"compact",
     [](const Page& pg, const CompiledDocument&) {
       EXPECT_EQ(pg.img.at(0, 0), white);
       EXPECT_FALSE(pg.rows_in_top_half(pg.p, 0.97, 30).empty()) << "the rule under the header";
       EXPECT_FALSE(pg.rows(lighten(pg.p, 0.90), 0.5).empty()) << "the tinted table header";
     }},
    {"creative",
     [](const Page& pg, const CompiledDocument&) {
       const int w = pg.img.width, h = pg.img.height;
       // The big circle covers the top-right corner, the small accent circle lies over it, and the
       // third circle is cut by the bottom-left corner.
       EXPECT_TRUE(near(pg.img.at(w - 1, 0), lighten(pg.p, 0.82))) << pg.img.at(w - 1, 0);
       EXPECT_TRUE(near(pg.img.at(w - px(16), px(14)), lighten(pg.a, 0.65))) << pg.img.at(w - px(16), px(14));
       EXPECT_TRUE(near(pg.img.at(px(12), h - px(10)), lighten(pg.a, 0.85))) << pg.img.at(px(12), h - px(10));
       EXPECT_EQ(pg.img.at(0, 0), white);
       EXPECT_FALSE(pg.rows(pg.p, 0.9).empty()) << "the table header";
     }},
};

// The PostScript names of the embedded families; the fonts of a PDF are subsets of these.
const std::map<std::string, std::string> postscript_family = {
    {"Inter", "Inter"},       {"Poppins", "Poppins"},           {"Lato", "Lato"},
    {"Noto Sans", "NotoSans"}, {"IBM Plex Serif", "IBMPlexSerif"}, {"Noto Serif", "NotoSerif"},
};

// Families (PostScript form) listed by pdffonts; every font must be embedded.
std::set<std::string> pdf_families(const std::vector<std::uint8_t>& pdf) {
  std::set<std::string> families;
  std::istringstream lines(test::poppler_tool("pdffonts", pdf));
  std::string line;
  int row = 0;
  while (std::getline(lines, line)) {
    if (++row <= 2 || line.empty()) continue;  // the heading and its rule
    std::istringstream fields(line);
    std::string name, type1, type2, encoding, emb;
    fields >> name >> type1 >> type2 >> encoding >> emb;
    EXPECT_EQ(emb, "yes") << line;
    const auto plus = name.find('+');
    const auto dash = name.find('-');
    families.insert(name.substr(plus + 1, dash == std::string::npos ? std::string::npos : dash - plus - 1));
  }
  return families;
}

std::vector<std::string> expected_order(const json& d) {
  if (d["kind"] == "statement") {
    std::vector<std::string> order = {d["customer"]["name"], "Opening balance"};
    for (const auto& r : d["statement"]["rows"]) order.push_back(r["reference"]);
    for (const auto& r : d["statement"]["summary"]) order.push_back(r["label"]);
    order.push_back(d["payment"]["label"]);
    return order;
  }
  // The stamp comes before the header in every theme.
  std::vector<std::string> order = {d["stamp"]["text"], d["customer"]["name"]};
  for (const auto& l : d["lines"]) order.push_back(l["name"]);
  for (const auto& t : d["totals"]) order.push_back(t["label"]);
  for (const char* key : {"payment", "notes", "terms"}) order.push_back(d[key]["label"]);
  return order;
}

TEST(Themes, EachThemeWithInvoiceAndStatementWithAndWithoutLogo) {
  const auto logo = test::testdata("logo.svg");
  const auto dir = test::artifacts_dir("pdf-themes");
  for (const ThemePreset& preset : theme_presets) {
    const std::string theme(preset.id);
    const ThemeConfig config = test::preset_config(theme);
    for (const char* kind : {"invoice", "statement"}) {
      const json data = test::fixture(kind);
      for (bool with_logo : {false, true}) {
        SCOPED_TRACE(theme + " " + kind + (with_logo ? " with logo" : " without logo"));
        const auto logo_bytes = with_logo ? std::span<const std::uint8_t>(logo) : std::span<const std::uint8_t>();
        auto compiled = compile_document(data, config, logo_bytes);
        ASSERT_TRUE(compiled) << pdf_error_text(compiled.error());
        EXPECT_EQ(compiled->page_count, 1u);

        // Content-stream order: the order in which the theme lays the texts down.
        const std::string text = test::poppler_tool("pdftotext", compiled->pdf, "-raw");
        EXPECT_TRUE(test::in_order(text, expected_order(data)));
        for (const std::string s : {data["title"], data["business"]["name"], data["meta"][0]["value"]})
          EXPECT_NE(test::find_ci(text, s), std::string::npos) << s;
        EXPECT_EQ(test::find_ci(text, "OVERDUE") != std::string::npos, data["stamp"].is_object());

        // Only the design's families, and Noto Sans / Noto Serif where the text falls back to them.
        std::set<std::string> allowed = {postscript_family.at(std::string(preset.font)),
                                         postscript_family.at(std::string(preset.heading_font)), "NotoSans",
                                         "NotoSerif"};
        for (const auto& family : pdf_families(compiled->pdf)) EXPECT_TRUE(allowed.contains(family)) << family;

        auto png = render_page_png(*compiled, 0, scale);
        ASSERT_TRUE(png);
        const Image img = Image::decode(*png);
        ASSERT_EQ(img.width, 952);
        std::ofstream(dir / (theme + "-" + kind + (with_logo ? "-logo" : "") + ".png"), std::ios::binary)
            .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
        probes.at(theme)({img, hex(config.primary), hex(config.accent), px(18)}, *compiled);
      }
    }
  }
}

TEST(Themes, HeaderStampAndDecorationsOnThePageOneOnly) {
  json data = test::fixture("invoice");
  const json lines = data["lines"];
  for (int i = 0; i < 12; ++i)
    for (const auto& l : lines) data["lines"].push_back(l);
  for (const ThemePreset& preset : theme_presets) {
    SCOPED_TRACE(preset.id);
    auto images = render_previews(data, test::preset_config(preset.id), test::testdata("logo.svg"), scale, 2);
    ASSERT_TRUE(images);
    ASSERT_EQ(images->size(), 2u);
    const Image page2 = Image::decode((*images)[1]);
    // The top margin and the right margin beside the first 60 mm hold neither band, bar, circle nor
    // stamp (3 px spare for the half width of a rule at the text area's edge).
    const int margin = px(18) - 3;
    for (int y = 0; y < px(60); ++y)
      for (int x = 0; x < page2.width; ++x)
        if (page2.at(x, y) != white && (y < margin || x >= page2.width - margin)) {
          ADD_FAILURE() << "page 2 is drawn on at " << x << "," << y << ": " << page2.at(x, y);
          x = page2.width;
          y = px(60);
        }
    // The continued table repeats its header row on page 2.
    std::string text = test::poppler_tool("pdftotext", render_pdf(data, test::preset_config(preset.id)).value(),
                                          "-raw -f 2 -l 2");
    EXPECT_NE(test::find_ci(text, "Amount"), std::string::npos) << text;
    EXPECT_EQ(test::find_ci(text, "OVERDUE"), std::string::npos) << text;
    EXPECT_EQ(test::find_ci(text, "Bill to"), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace tally::pdf

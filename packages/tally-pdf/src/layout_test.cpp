// The layout library's rules, checked on rendered pages: margins, the footer counter, the item
// table's columns, stripes and descriptions, the unbreakable totals, the notes area and the stamp.
#include <regex>

#include "pdf_test_support.hpp"

namespace tally::pdf {
namespace {

using nlohmann::json;
using test::Image;
using test::Rgb;

constexpr float scale = 1.6f;
int px(double mm) { return static_cast<int>(std::lround(mm / 25.4 * 72 * scale)); }

json invoice_with_lines(int count) {
  json data = test::fixture("invoice");
  const json lines = data["lines"];
  data["lines"] = json::array();
  for (int i = 0; i < count; ++i) {
    json l = lines[i % lines.size()];
    l["name"] = "Line " + std::to_string(i + 1);
    data["lines"].push_back(l);
  }
  return data;
}

std::string page_text(const std::vector<std::uint8_t>& pdf, int page) {
  return test::poppler_tool("pdftotext", pdf, "-raw -f " + std::to_string(page) + " -l " + std::to_string(page));
}

TEST(Layout, MarginsOfThePage) {
  struct Case {
    const char* margin;
    double side_mm, bottom_mm;
  };
  const Case cases[] = {{"narrow", 12, 18}, {"normal", 18, 24}, {"wide", 24, 30}, {"roomy", 18, 24}};
  json data = invoice_with_lines(40);  // long enough to reach the bottom of page 1
  data["footer"] = nullptr;
  data["stamp"] = nullptr;
  for (const auto& [margin, side, bottom] : cases) {
    SCOPED_TRACE(margin);
    ThemeConfig c;
    c.margin = margin;
    c.show_page_numbers = false;
    auto images = render_previews(data, c, {}, scale, 1);
    ASSERT_TRUE(images);
    const Image img = Image::decode(images->front());
    int left = img.width, top = img.height, right = 0, lowest = 0;
    for (int y = 0; y < img.height; ++y)
      for (int x = 0; x < img.width; ++x)
        if (img.at(x, y) != Rgb{255, 255, 255}) {
          left = std::min(left, x), top = std::min(top, y), right = std::max(right, x), lowest = std::max(lowest, y);
        }
    // Rules and table fills run to the text area's edges; text starts a glyph's bearing inside.
    EXPECT_NEAR(left, px(side), 3);
    EXPECT_NEAR(right, img.width - px(side), 3);
    EXPECT_NEAR(top, px(side), 8);
    EXPECT_LE(lowest, img.height - px(bottom) + 2);
    EXPECT_GE(lowest, img.height - px(bottom) - px(25)) << "the table fills the page";
  }
}

TEST(Layout, PageCounterOnlyOnMultiPageDocuments) {
  struct Case {
    int lines;
    bool numbers;
    bool footer;
    std::vector<std::string> want;  // one per page: the counter text, or "" for none
  };
  const Case cases[] = {
      {20, true, true, {"Page 1 of 2", "Page 2 of 2"}},
      {20, true, false, {"Page 1 of 2", "Page 2 of 2"}},
      {20, false, true, {"", ""}},
      {3, true, true, {""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.lines) + " lines, numbers " + (c.numbers ? "on" : "off"));
    json data = invoice_with_lines(c.lines);
    if (!c.footer) data["footer"] = "";
    ThemeConfig config;
    config.show_page_numbers = c.numbers;
    auto pdf = render_pdf(data, config);
    ASSERT_TRUE(pdf);
    ASSERT_EQ(test::pdfinfo_field(test::poppler_tool("pdfinfo", *pdf), "Pages"), std::to_string(c.want.size()));
    for (std::size_t page = 0; page < c.want.size(); ++page) {
      const std::string text = page_text(*pdf, static_cast<int>(page) + 1);
      EXPECT_EQ(std::regex_search(text, std::regex("Page \\d+ of \\d+")), !c.want[page].empty()) << text;
      if (!c.want[page].empty()) {
        EXPECT_NE(text.find(c.want[page]), std::string::npos) << text;
      }
      EXPECT_EQ(text.find("Registered in England") != std::string::npos, c.footer) << text;
    }
  }
}

TEST(Layout, ItemTableColumnsFollowTheShowFlags) {
  struct Case {
    bool unit, discount, tax;
    const char* header;
  };
  const Case cases[] = {
      {false, false, false, "Item Qty Price Amount"},
      {true, true, true, "Item Qty Unit Price Discount Tax Amount"},
      {false, true, false, "Item Qty Price Discount Amount"},
      {true, false, true, "Item Qty Unit Price Tax Amount"},
  };
  for (const auto& c : cases) {
    json data = test::fixture("invoice");
    data["show"] = {{"unit", c.unit}, {"discount_col", c.discount}, {"tax_col", c.tax}};
    const std::string text = page_text(render_pdf(data, default_theme_config()).value(), 1);
    EXPECT_NE(text.find(std::string(c.header) + "\n"), std::string::npos) << c.header << "\n" << text;
  }
}

TEST(Layout, StripesOnEveryOtherItemRow) {
  json data = invoice_with_lines(5);
  for (auto& l : data["lines"]) l["description"] = nullptr;
  const ThemeConfig modern = test::preset_config("modern");
  const Rgb stripe = test::lighten(test::hex(modern.accent), 0.93);
  const Image img = Image::decode(render_previews(data, modern, {}, scale, 1).value().front());
  // Runs of rows tinted with the stripe across most of the text width: the 2nd and 4th items.
  int runs = 0;
  bool inside = false;
  for (int y = 0; y < img.height; ++y) {
    const bool tinted = img.row_share(y, px(20), img.width - px(20), stripe, 2) > 0.6;
    runs += tinted && !inside;
    inside = tinted;
  }
  EXPECT_EQ(runs, 2);
}

TEST(Layout, DescriptionsBreakAtNewlinesAndFollowTheSwitch) {
  json data = test::fixture("invoice");
  data["lines"][0]["description"] = "first line\nsecond line";
  for (bool shown : {true, false}) {
    ThemeConfig c;
    c.show_item_description = shown;
    const std::string text = page_text(render_pdf(data, c).value(), 1);
    EXPECT_EQ(text.find("Brand workshop\nfirst line\nsecond line\n") != std::string::npos, shown) << text;
    EXPECT_EQ(text.find("second line") != std::string::npos, shown) << text;
  }
}

TEST(Layout, TotalsBlockNeverSplits) {
  // Somewhere in this range the table ends near the bottom of page 1: the totals must then move
  // to page 2 whole, never leave rows behind.
  int moved = 0;
  for (int lines = 10; lines <= 18; ++lines) {
    const json data = invoice_with_lines(lines);
    auto pdf = render_pdf(data, default_theme_config()).value();
    const std::string first = page_text(pdf, 1);
    const std::string second = page_text(pdf, 2);
    const bool subtotal_first = first.find("Subtotal") != std::string::npos;
    const bool balance_first = first.find("Balance due") != std::string::npos;
    EXPECT_EQ(subtotal_first, balance_first) << lines << " lines";
    moved += !subtotal_first && second.find("Subtotal") != std::string::npos &&
             first.find("Line " + std::to_string(lines) + " ") != std::string::npos;
  }
  EXPECT_GT(moved, 0) << "no case put the whole block on page 2 below a table ending on page 1";
}

TEST(Layout, NotesAreaStampAndEmptyStatement) {
  const json invoice = test::fixture("invoice");
  ThemeConfig quiet;
  quiet.show_payment_details = false;
  quiet.show_status_stamp = false;
  const std::string all = page_text(render_pdf(invoice, default_theme_config()).value(), 1);
  EXPECT_TRUE(test::in_order(all, {"OVERDUE", "Zero-rated supplies", "PAYMENT DETAILS", "NOTES", "TERMS"}));
  const std::string less = page_text(render_pdf(invoice, quiet).value(), 1);
  EXPECT_EQ(less.find("PAYMENT DETAILS"), std::string::npos);
  EXPECT_EQ(less.find("Northbank"), std::string::npos);
  EXPECT_EQ(less.find("OVERDUE"), std::string::npos);
  EXPECT_TRUE(test::in_order(less, {"Zero-rated supplies", "NOTES", "TERMS"}));

  // An empty tax note renders exactly like none.
  json empty_note = invoice, no_note = invoice;
  empty_note["tax_note"] = "";
  no_note["tax_note"] = nullptr;
  EXPECT_EQ(render_pdf(empty_note, default_theme_config()).value(), render_pdf(no_note, default_theme_config()).value());

  json statement = test::fixture("statement");
  statement["statement"]["rows"] = json::array();
  const std::string text = page_text(render_pdf(statement, default_theme_config()).value(), 1);
  EXPECT_TRUE(test::in_order(text, {"Date Type Reference Debit Credit Balance", "1 Jan 2025 Opening balance £500.00",
                                    "Closing balance"}));
}

TEST(Layout, CompactCapsTheBodySizeAtNinePoints) {
  // The height of the words of a body text, as pdftotext measures them.
  auto word_height = [](const std::vector<std::uint8_t>& pdf, const std::string& word) {
    const std::string boxes = test::poppler_tool("pdftotext", pdf, "-bbox");
    const std::regex re("yMin=\"([0-9.]+)\" xMax=\"[0-9.]+\" yMax=\"([0-9.]+)\">" + word + "<");
    std::smatch m;
    return std::regex_search(boxes, m, re) ? std::stod(m[2]) - std::stod(m[1]) : -1.0;
  };
  const json data = test::fixture("invoice");
  auto height = [&](const char* theme, double size) {
    ThemeConfig c = test::preset_config(theme);
    c.size = size;
    return word_height(render_pdf(data, c).value(), "Northbank");
  };
  const double nine = height("classic", 9);
  ASSERT_GT(nine, 0);
  EXPECT_NEAR(height("compact", 12), height("compact", 9), 0.01);
  EXPECT_LT(height("compact", 8), height("compact", 9) - 0.5);
  EXPECT_GT(height("classic", 12), nine + 1);
}

struct Word {
  int page;
  double x0, y0, x1, y1;
  std::string text;
};

// Every word pdftotext finds, with its box; and each page's size.
std::vector<Word> words_of(const std::vector<std::uint8_t>& pdf, std::vector<std::pair<double, double>>& pages) {
  const std::string boxes = test::poppler_tool("pdftotext", pdf, "-bbox");
  const std::regex page_re(R"re(<page width="([0-9.]+)" height="([0-9.]+)")re");
  const std::regex word_re(R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)<)re");
  std::vector<Word> words;
  std::size_t at = 0;
  for (;;) {
    const std::size_t page = boxes.find("<page ", at);
    if (page == std::string::npos) break;
    const std::size_t end = boxes.find("</page>", page);
    const std::string body = boxes.substr(page, end - page);
    std::smatch m;
    std::regex_search(body, m, page_re);
    pages.emplace_back(std::stod(m[1]), std::stod(m[2]));
    for (auto it = std::sregex_iterator(body.begin(), body.end(), word_re); it != std::sregex_iterator(); ++it)
      words.push_back({static_cast<int>(pages.size()), std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]),
                       std::stod((*it)[4]), (*it)[5]});
    at = end;
  }
  return words;
}

TEST(Layout, LongTextsWrapInsideTheirCells) {
  // A one-line invoice whose every text a user can make long is 330 characters without a space:
  // business, customer and shipping lines, the facts' labels, the column headings, the unit, the
  // footer and the page counter's words.
  const std::string long_word(330, 'W');
  json data = invoice_with_lines(1);
  data["stamp"] = nullptr;
  data["business"]["name"] = long_word;
  data["business"]["contact"][0] = long_word;
  data["customer"]["name"] = long_word;
  data["customer"]["lines"][0] = long_word;
  for (auto& row : data["meta"]) row["label"] = long_word;
  for (auto& [key, head] : data["columns"].items()) head = long_word;
  data["show"] = {{"unit", true}, {"discount_col", true}, {"tax_col", true}};
  data["lines"][0]["unit"] = long_word;
  data["footer"] = long_word + "\n" + long_word;
  data["labels"]["page"] = long_word;
  json statement = test::fixture("statement");
  statement["business"] = data["business"];
  statement["customer"] = data["customer"];
  for (auto& [key, head] : statement["statement"]["columns"].items()) head = long_word;
  statement["statement"]["rows"][0]["type"] = long_word;

  for (const ThemePreset& preset : theme_presets) {
    for (const json* record : {&data, &statement}) {
      SCOPED_TRACE(std::string(preset.id) + " " + (*record)["kind"].get<std::string>());
      auto pdf = render_pdf(*record, test::preset_config(preset.id));
      ASSERT_TRUE(pdf) << pdf_error_text(pdf.error());
      std::vector<std::pair<double, double>> pages;
      const std::vector<Word> words = words_of(*pdf, pages);
      // Texts wrap where they are, so the document stays short (it once ran to 140 pages).
      EXPECT_LE(pages.size(), 10u);
      // No text runs off the page or over another.
      for (std::size_t i = 0; i < words.size(); ++i) {
        const Word& a = words[i];
        const auto [width, height] = pages[static_cast<std::size_t>(a.page - 1)];
        EXPECT_TRUE(a.x0 >= -0.5 && a.x1 <= width + 0.5 && a.y0 >= -0.5 && a.y1 <= height + 0.5) << a.text;
        // A word's box is its font's full height; lines of one paragraph overlap there, so only
        // the middle of each box counts, where two texts drawn over each other would meet.
        const auto band = [](const Word& w) {
          const double h = w.y1 - w.y0;
          return std::pair(w.y0 + 0.3 * h, w.y1 - 0.3 * h);
        };
        for (std::size_t j = i + 1; j < words.size(); ++j) {
          const Word& b = words[j];
          const double across = std::min(a.x1, b.x1) - std::max(a.x0, b.x0);
          const double down = std::min(band(a).second, band(b).second) - std::max(band(a).first, band(b).first);
          EXPECT_FALSE(a.page == b.page && across > 1 && down > 1)
              << "\"" << a.text.substr(0, 20) << "\" overprints \"" << b.text.substr(0, 20) << "\" on page " << a.page;
        }
      }
    }
  }
}

}  // namespace
}  // namespace tally::pdf

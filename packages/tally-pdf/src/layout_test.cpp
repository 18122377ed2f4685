// The layout library's rules, checked on rendered pages: margins, the footer counter, the item
// table's columns, stripes and descriptions, the unbreakable totals, the notes area and the stamp.
#include <algorithm>
#include <map>
#include <tuple>
#include <regex>
#include <sstream>

#include "pdf_test_support.hpp"
#include "tally/pdf/statement_template_data.hpp"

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

// Every word pdftotext finds, with its box; and each page's size. In `raw` order the words come as
// the page draws them, so the lines of one table cell follow each other.
std::vector<Word> words_of(const std::vector<std::uint8_t>& pdf, std::vector<std::pair<double, double>>& pages,
                           bool raw = false) {
  const std::string boxes = test::poppler_tool("pdftotext", pdf, raw ? "-raw -bbox" : "-bbox");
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

// No text runs off the page or over another.
void expect_nothing_overprinted(const std::vector<Word>& words, const std::vector<std::pair<double, double>>& pages) {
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

// The words on the line of `w`, left of none: those whose middle lies within its box's height.
std::vector<const Word*> line_of(const std::vector<Word>& words, const Word& w) {
  std::vector<const Word*> line;
  for (const Word& o : words)
    if (o.page == w.page && (o.y0 + o.y1) / 2 > w.y0 && (o.y0 + o.y1) / 2 < w.y1) line.push_back(&o);
  return line;
}

bool on_line_of(const std::vector<Word>& words, const Word& w, std::string_view text) {
  for (const Word* o : line_of(words, w))
    if (o->text == text && o->x0 > w.x0) return true;
  return false;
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
      expect_nothing_overprinted(words, pages);
    }
  }
}

TEST(Layout, TextsThatFitKeepTheirNaturalWidth) {
  // Ordinary texts as wide as they are: the Spanish facts and a statement's period once wrapped,
  // held to a share of the width they did not need, and a long word that fits was cut in pieces.
  // Bold's facts share three equal columns, where these facts always wrapped; its period stands
  // whole under the title.
  json invoice = invoice_with_lines(2);
  invoice["lang"] = "es";
  invoice["meta"] = json::array({{{"label", "Número de factura"}, {"value", "F-2026-0002"}},
                                 {{"label", "Fecha de emisión"}, {"value", "2 de noviembre de 2026"}},
                                 {{"label", "Fecha de vencimiento"}, {"value", "2 de diciembre de 2026"}},
                                 {{"label", "Importe pendiente"}, {"value", "4.170,00 €"}}});
  invoice["notes"]["text"] = "Portfolio: https://atelier-lumiere.fr/portfolio/2026";
  json statement = test::fixture("statement");
  statement["number"] = statement["meta"][0]["value"] = "1 October 2026 – 31 December 2026";
  for (const ThemePreset& preset : theme_presets) {
    SCOPED_TRACE(preset.id);
    const bool bold = preset.id == std::string_view("bold");
    std::vector<std::pair<double, double>> pages;
    const auto words = words_of(render_pdf(invoice, test::preset_config(preset.id)).value(), pages);
    int dates = 0, links = 0;
    for (const Word& w : words) {
      if (w.text == "noviembre" || w.text == "diciembre") {
        ++dates;
        EXPECT_TRUE(bold || on_line_of(words, w, "2026")) << w.text << " wraps";
      }
      links += w.text == "https://atelier-lumiere.fr/portfolio/2026";
    }
    EXPECT_EQ(dates, 2);
    EXPECT_EQ(links, 1);
    const auto period = words_of(render_pdf(statement, test::preset_config(preset.id)).value(), pages);
    int months = 0, whole = 0;
    for (const Word& w : period)
      if (w.text == "October") {
        ++months;
        whole += on_line_of(period, w, "December");
      }
    EXPECT_GE(whole, 1);
    EXPECT_TRUE(bold || whole == months) << "the period wraps";
  }
}

TEST(Layout, AWordWiderThanItsPlaceBreaksIntoWholeKernedLines) {
  // "AV" is a kerned pair in every family: set in pieces, the lines would come out wider.
  std::string word;
  while (word.size() < 70) word += "AV";
  json data = invoice_with_lines(1);
  data["stamp"] = nullptr;
  data["customer"]["contact"] = json::array({word});
  for (const char* theme : {"corporate", "classic"}) {
    SCOPED_TRACE(theme);
    std::vector<std::pair<double, double>> pages;
    const auto words = words_of(render_pdf(data, test::preset_config(theme)).value(), pages);
    std::vector<const Word*> lines;
    for (const Word& w : words)
      if (w.text.find_first_not_of("AV") == std::string::npos) lines.push_back(&w);
    ASSERT_GE(lines.size(), 2u) << "the word was not broken";
    std::string joined;
    for (const Word* l : lines) joined += l->text;
    EXPECT_EQ(joined, word);
    expect_nothing_overprinted(words, pages);
    // The first line set alone, where it fits, is exactly as wide: nothing of its kerning is lost.
    json alone = data;
    alone["customer"]["contact"] = json::array({lines[0]->text});
    const auto again = words_of(render_pdf(alone, test::preset_config(theme)).value(), pages);
    const auto same = std::find_if(again.begin(), again.end(), [&](const Word& w) { return w.text == lines[0]->text; });
    ASSERT_NE(same, again.end());
    EXPECT_NEAR(same->x1 - same->x0, lines[0]->x1 - lines[0]->x0, 0.05);
  }
}

TEST(Layout, AmountsOfThirteenDigitsKeepTheWidthTheyNeed) {
  // The amount columns and the facts' values are as wide as their widest amount; the labels, the
  // headings and the growing column give way, and nothing is drawn over anything. The payments of
  // the statement stay small, so their column is narrower than its heading.
  const std::string big = "€1.234.567.890.123,45";
  json invoice = invoice_with_lines(3);
  invoice["stamp"] = nullptr;
  for (auto& l : invoice["lines"]) l["price"] = l["amount"] = big;
  for (auto& t : invoice["totals"]) t["value"] = big;
  invoice["meta"].back()["value"] = big;
  json statement = test::fixture("statement");
  statement["stamp"] = nullptr;
  statement["statement"]["columns"]["credit"] = "Payments";
  statement["statement"]["opening"] = big;
  for (auto& r : statement["statement"]["rows"])
    for (const char* key : {"debit", "balance"}) {
      if (!r[key].get<std::string>().empty()) r[key] = big;
    }
  for (const ThemePreset& preset : theme_presets) {
    for (const json* record : {&invoice, &statement}) {
      SCOPED_TRACE(std::string(preset.id) + " " + (*record)["kind"].get<std::string>());
      std::vector<std::pair<double, double>> pages;
      const auto words = words_of(render_pdf(*record, test::preset_config(preset.id)).value(), pages);
      expect_nothing_overprinted(words, pages);
      int amounts = 0;
      bool payments = false;
      for (const Word& w : words) {
        amounts += w.text == big;
        payments = payments || w.text == "Payments" || w.text == "PAYMENTS";
      }
      EXPECT_TRUE(payments || record == &invoice) << "the heading was cut";
      EXPECT_GE(amounts, record == &statement ? 7 : 9) << "an amount was cut";
    }
  }
}

// How many of `expected` the words from `at` on spell, word by word, each printed whole or in pieces
// on the lines of its cell; `failure` says what was printed in place of the next.
std::size_t spelled_from(const std::vector<Word>& words, std::size_t at, const std::vector<std::string>& expected,
                         std::string& failure) {
  const auto lower = [](std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
  };
  for (std::size_t n = 0; n < expected.size(); ++n) {
    const std::string e = lower(expected[n]);
    std::string printed;
    while (printed.size() < e.size() && at < words.size() && e.starts_with(lower(printed + words[at].text)))
      printed += words[at++].text;
    if (lower(printed) != e) {
      failure = "\"" + expected[n] + "\" printed as \"" + printed + "\" then \"" +
                (at < words.size() ? words[at].text : "") + "\"";
      return n;
    }
  }
  return expected.size();
}

// Whether `expected` (the words of a table's cells, in order) stand among the words in that order.
testing::AssertionResult spelled(const std::vector<Word>& words, const std::vector<std::string>& expected) {
  std::size_t best = 0;
  std::string failure = "\"" + expected.front() + "\" not printed";
  for (std::size_t at = 0; at < words.size(); ++at) {
    std::string why;
    const std::size_t n = spelled_from(words, at, expected, why);
    if (n == expected.size()) return testing::AssertionSuccess();
    if (n > best) best = n, failure = why;
  }
  return testing::AssertionFailure() << failure;
}

std::vector<std::string> split_words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// Every word of the first page drawn to its end. The text layer keeps a word whole where the page
// cuts it at its cell's edge, so the page image is asked: the last part of the word's last letter
// must have ink that stands out from the commonest colour of its box's edges (the cell's background).
void expect_drawn_to_their_ends(const std::vector<Word>& words, const Image& page, double scale) {
  const auto px = [&](double v) { return static_cast<int>(v * scale); };
  const auto stands_out = [](Rgb a, Rgb b) {
    return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)}) > 60;
  };
  for (const Word& w : words) {
    if (w.page != 1) continue;
    // Along the top and bottom of the box, where letters seldom reach.
    std::map<std::tuple<int, int, int>, int> colours;
    for (const int y : {px(w.y0), px(w.y1) - 1})
      for (int x = px(w.x0); x < px(w.x1); ++x) {
        const Rgb c = page.at(x, y);
        ++colours[{c.r, c.g, c.b}];
      }
    const auto common = std::max_element(colours.begin(), colours.end(),
                                          [](const auto& a, const auto& b) { return a.second < b.second; });
    const Rgb background{std::get<0>(common->first), std::get<1>(common->first), std::get<2>(common->first)};
    const auto letters = std::count_if(w.text.begin(), w.text.end(), [](char c) { return (c & 0xc0) != 0x80; });
    const double letter = (w.x1 - w.x0) / static_cast<double>(std::max<std::ptrdiff_t>(1, letters));
    const double h = w.y1 - w.y0;
    bool ink = false;
    for (int y = px(w.y0 + 0.1 * h); y < px(w.y1 - 0.1 * h) && !ink; ++y)
      for (int x = px(w.x1 - 0.65 * letter); x < px(w.x1 - 0.02 * letter) && !ink; ++x)
        ink = stands_out(page.at(x, y), background);
    EXPECT_TRUE(ink) << "\"" << w.text << "\" is cut short";
  }
}

TEST(Layout, StatementsOfThirteenDigitAmountsHideNoWord) {
  // A German statement whose amounts take most of the width: the dates, types, references and
  // headings beside them wrap, each word printed whole or in pieces on the lines of its cell, and
  // no word of the page drawn over another.
  const std::string big = "€1.234.567.890.123,45";
  json statement = test::fixture("statement");
  statement["lang"] = "de";
  statement["title"] = "Kontoauszug";
  statement["number"] = "01.10.2026 – 31.12.2026";
  statement["meta"] = json::array({{{"label", "Zeitraum"}, {"value", "01.10.2026 – 31.12.2026"}},
                                   {{"label", "Währung"}, {"value", "EUR"}},
                                   {{"label", "Endsaldo"}, {"value", big}}});
  json& s = statement["statement"];
  s["columns"] = {{"date", "Datum"},       {"type", "Art"},        {"reference", "Referenz"},
                  {"debit", "Belastungen"}, {"credit", "Zahlungen"}, {"balance", "Saldo"}};
  s["from_label"] = "01.10.2026";
  s["opening_label"] = "Anfangssaldo";
  s["opening"] = big;
  s["rows"] = json::array({
      {{"date", "01.10.2026"}, {"type", "Rechnung"}, {"reference", "INV-0001"}, {"detail", "Fällig am 31.10.2026"},
       {"debit", big}, {"credit", ""}, {"balance", big}},
      {{"date", "15.10.2026"}, {"type", "Zahlung"}, {"reference", "Überweisung"}, {"detail", "Zu Rechnung INV-0001"},
       {"debit", ""}, {"credit", big}, {"balance", big}},
      {{"date", "02.11.2026"}, {"type", "Gutschrift"}, {"reference", "CN-0002"}, {"detail", ""}, {"debit", ""},
       {"credit", big}, {"balance", big}},
  });
  for (auto& row : s["summary"]) row["value"] = big;
  std::vector<std::string> table;
  for (const char* key : {"date", "type", "reference", "debit", "credit", "balance"})
    table.push_back(s["columns"][key].get<std::string>());
  for (const char* key : {"from_label", "opening_label", "opening"}) table.push_back(s[key].get<std::string>());
  for (const json& r : s["rows"]) {
    for (const char* key : {"date", "type", "reference"})
      for (const std::string& w : split_words(r[key].get<std::string>())) table.push_back(w);
    if (!r["detail"].get<std::string>().empty()) {
      table.push_back("·");
      for (const std::string& w : split_words(r["detail"].get<std::string>())) table.push_back(w);
    }
    for (const char* key : {"debit", "credit", "balance"})
      if (!r[key].get<std::string>().empty()) table.push_back(r[key].get<std::string>());
  }
  for (const ThemePreset& preset : theme_presets) {
    SCOPED_TRACE(preset.id);
    std::vector<std::pair<double, double>> pages;
    const ThemeConfig config = test::preset_config(preset.id);
    const auto words = words_of(render_pdf(statement, config).value(), pages, true);
    expect_nothing_overprinted(words, pages);
    EXPECT_TRUE(spelled(words, table));
    constexpr double dense = 3;
    expect_drawn_to_their_ends(words, Image::decode(render_previews(statement, config, {}, dense, 1).value().front()),
                               dense);
  }
}

bool same_line(const Word& a, const Word& b) { return a.page == b.page && std::abs(a.y1 - b.y1) < 1; }

// The words of a text as pdftotext tells them: at blanks, and at the no-break spaces of amounts.
std::vector<std::string> printed_words(std::string text) {
  for (const std::string nbsp : {"\xc2\xa0", "\xe2\x80\xaf"})
    for (std::size_t at; (at = text.find(nbsp)) != std::string::npos;) text.replace(at, nbsp.size(), " ");
  return split_words(text);
}

// A text of a table as printed: for each of its words the pieces it was printed in.
struct PrintedText {
  std::string text;
  std::vector<std::vector<const Word*>> words;
  // The lines it takes.
  std::size_t lines() const {
    std::vector<const Word*> firsts;
    for (const auto& pieces : words)
      for (const Word* w : pieces)
        if (std::none_of(firsts.begin(), firsts.end(), [&](const Word* f) { return same_line(*f, *w); }))
          firsts.push_back(w);
    return firsts.size();
  }
  // Its words printed in more than one piece.
  std::vector<std::string> broken() const {
    std::vector<std::string> out;
    for (const auto& pieces : words)
      if (pieces.size() > 1) {
        std::string joined;
        for (const Word* w : pieces) joined += (joined.empty() ? "" : " / ") + w->text;
        out.push_back(joined);
      }
    return out;
  }
};

// The texts (in the order the page draws them) found among the words, each word whole or in pieces
// on the lines of its cell; empty when they are not all there in that order.
std::vector<PrintedText> printed_texts(const std::vector<Word>& words, const std::vector<std::string>& texts) {
  for (std::size_t start = 0; start < words.size(); ++start) {
    std::vector<PrintedText> found;
    std::size_t at = start;
    for (const std::string& text : texts) {
      PrintedText printed{text, {}};
      for (const std::string& word : printed_words(text)) {
        // Headings may be set in capitals.
        const auto lower = [](std::string t) {
          std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return std::tolower(c); });
          return t;
        };
        std::string so_far;
        std::vector<const Word*> pieces;
        while (so_far.size() < word.size() && at < words.size() &&
               lower(word).starts_with(lower(so_far + words[at].text))) {
          so_far += words[at].text;
          pieces.push_back(&words[at++]);
        }
        if (lower(so_far) != lower(word)) break;
        printed.words.push_back(pieces);
      }
      if (printed.words.size() != printed_words(text).size()) break;
      found.push_back(std::move(printed));
    }
    if (found.size() == texts.size()) return found;
  }
  return {};
}

// A customer's quarter in one statement: an invoice before the period (the opening balance), then
// invoices due in 30 days, payments of the invoice before, and a credit note, each amount between
// `low` and `high` minor units; laid out by the statement builder with the business's formats.
json quarter_statement(const char* lang, const char* locale, const char* date_format, const char* currency,
                       const char* prefix, std::int64_t low, std::int64_t high) {
  using core::StatementKind;
  const auto date = [](const char* text) { return core::CivilDate::parse(text).value(); };
  std::uint64_t seed = 20261001;
  const auto amount = [&] {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return low + static_cast<std::int64_t>((seed >> 11) % static_cast<std::uint64_t>(high - low));
  };
  const auto number = [&](int n) {
    char text[32];
    std::snprintf(text, sizeof text, "%s-%04d", prefix, n);
    return std::string(text);
  };
  std::vector<core::StatementEntry> entries = {
      {date("2026-09-20"), StatementKind::invoice, number(1), "2026-10-20", amount(), 0}};
  const char* days[] = {"2026-10-02", "2026-10-11", "2026-10-21", "2026-10-31", "2026-11-10",
                        "2026-11-20", "2026-11-30", "2026-12-10", "2026-12-20"};
  const StatementKind kinds[] = {StatementKind::invoice, StatementKind::invoice, StatementKind::payment,
                                 StatementKind::invoice, StatementKind::payment, StatementKind::credit_note,
                                 StatementKind::invoice, StatementKind::payment, StatementKind::invoice};
  std::int64_t last = 0;
  for (int i = 0; i < 9; ++i) {
    const core::CivilDate day = date(days[i]);
    const std::int64_t value = amount();
    if (kinds[i] == StatementKind::invoice) {
      entries.push_back({day, kinds[i], number(i + 2), day.add_days(30)->to_string(), value, 0});
      last = value;
    } else if (kinds[i] == StatementKind::payment) {
      entries.push_back({day, kinds[i], "TRF", number(i + 1) + "|bank_transfer", 0, last});
    } else {
      entries.push_back({day, kinds[i], number(i + 2), "", 0, value / 5});
    }
  }
  const json business{{"name", "Northbank Joinery"}, {"locale", locale}, {"date_format", date_format},
                      {"country", "XX"}, {"payment_details", "IBAN XX00 0000 0000 0000"}};
  const json customer{{"name", "Lucía Fernández Ortega"}, {"company", "Librería Rialto"}, {"language", lang}};
  StatementDocument document{
      .currency = currency,
      .statement = core::build_statement(std::move(entries), date("2026-10-01"), date("2026-12-31")).value(),
      .language = lang,
      .customer = customer};
  return template_data_to_json(statement_template_data(document, business, default_theme_config(), date("2026-12-31")));
}

TEST(Layout, StatementWordsThatFitPrintWholeAndADateTakesAtMostTwoLines) {
  // Columns are sized by how wide their texts print. An ordinary Spanish statement prints every
  // word and every date whole (the type column was once sized to "Crédito", 8 bytes, and every
  // row printed "Factur" / "a"). Amounts of ten digits leave less room: amounts and words still
  // print whole, where a date may take two lines; beside amounts of thirteen digits the types and
  // references break, but never a heading inside a word, an amount, or a date over two lines.
  enum class Expect { all_whole, dates_on_two_lines, only_headings_amounts_and_dates };
  struct Case {
    const char* name;
    json data;
    Expect expect;
  };
  const Case cases[] = {
      {"Spanish, five digits", quarter_statement("es", "es-ES", "D MMMM YYYY", "EUR", "FAC-2026", 10000, 5000000),
       Expect::all_whole},
      {"English, ten digits", quarter_statement("en", "en-US", "MMM D, YYYY", "USD", "INV", 10000000000, 1000000000000),
       Expect::dates_on_two_lines},
      {"German, ten digits", quarter_statement("de", "de-DE", "DD.MM.YYYY", "EUR", "INV", 10000000000, 1000000000000),
       Expect::dates_on_two_lines},
      {"German, thirteen digits",
       quarter_statement("de", "de-DE", "DD.MM.YYYY", "EUR", "INV", 10000000000000, 400000000000000),
       Expect::only_headings_amounts_and_dates},
  };
  for (const auto& [name, data, expect] : cases) {
    const json& s = data["statement"];
    // The table's texts in the order the page draws them, with what each is.
    enum Kind { heading, date, type, reference, amount };
    std::vector<std::pair<std::string, Kind>> cells;
    for (const char* key : {"date", "type", "reference", "debit", "credit", "balance"})
      cells.emplace_back(s["columns"][key], heading);
    cells.insert(cells.end(), {{s["from_label"], date}, {s["opening_label"], reference}, {s["opening"], amount}});
    for (const json& r : s["rows"]) {
      cells.insert(cells.end(), {{r["date"], date}, {r["type"], type}, {r["reference"], reference}});
      if (!r["detail"].get<std::string>().empty()) cells.insert(cells.end(), {{"·", reference}, {r["detail"], reference}});
      for (const char* key : {"debit", "credit", "balance"})
        if (!r[key].get<std::string>().empty()) cells.emplace_back(r[key], amount);
    }
    std::vector<std::string> texts;
    for (const auto& [text, kind] : cells) texts.push_back(text);
    for (const ThemePreset& preset : theme_presets) {
      SCOPED_TRACE(std::string(name) + ", " + std::string(preset.id));
      std::vector<std::pair<double, double>> pages;
      const auto all = words_of(render_pdf(data, test::preset_config(preset.id)).value(), pages, true);
      expect_nothing_overprinted(all, pages);
      // The table as one: without the footers in the bottom margins and the header rows repeated
      // at the top of later pages.
      std::vector<Word> words;
      for (const Word& w : all) {
        const bool footer = w.y0 > pages[static_cast<std::size_t>(w.page - 1)].second - 24 / 25.4 * 72;
        const auto first = std::find_if(all.begin(), all.end(), [&](const Word& o) { return o.page == w.page; });
        const bool repeated = w.page > 1 && same_line(*first, w) && test::find_ci(first->text, texts.front()) == 0;
        if (!footer && !repeated) words.push_back(w);
      }
      const std::vector<PrintedText> printed = printed_texts(words, texts);
      ASSERT_EQ(printed.size(), texts.size()) << "the table's texts are not all printed in order";
      for (std::size_t i = 0; i < printed.size(); ++i) {
        const Kind kind = cells[i].second;
        const PrintedText& p = printed[i];
        const auto broken = p.broken();
        if (kind == amount) {
          EXPECT_TRUE(broken.empty() && p.lines() == 1) << "the amount " << p.text << " breaks";
        } else if (kind == date) {
          EXPECT_LE(p.lines(), expect == Expect::all_whole ? 1u : 2u) << "the date " << p.text;
          EXPECT_TRUE(expect != Expect::all_whole || broken.empty()) << broken.front();
        } else if (kind == heading || expect != Expect::only_headings_amounts_and_dates) {
          EXPECT_TRUE(broken.empty()) << "\"" << broken.front() << "\" in " << p.text;
        }
      }
    }
  }
}

TEST(Layout, ALongWordBreaksWhereATypesetterWouldAndAPeriodAfterItsDash) {
  // E-mails wider than the customer's column beside Spanish facts break after "@" or before a dot,
  // never between two letters; a statement's period wraps after its dash, each date whole.
  const std::vector<std::string> emails = {"accounts.payable@northwind.com", "eleanor.whitcombe@example.com",
                                           "lucia.fernandez@libreriarialto.es"};
  json invoice = invoice_with_lines(2);
  invoice["lang"] = "es";
  invoice["stamp"] = nullptr;
  invoice["meta"] = json::array({{{"label", "Número de factura"}, {"value", "F-2026-0002"}},
                                 {{"label", "Fecha de emisión"}, {"value", "2 de noviembre de 2026"}},
                                 {{"label", "Fecha de vencimiento"}, {"value", "2 de diciembre de 2026"}},
                                 {{"label", "Importe pendiente"}, {"value", "4.170,00 €"}}});
  invoice["customer"]["contact"] = emails;
  const std::string period = "1 de octubre de 2026 – 31 de diciembre de 2026";
  json statement = test::fixture("statement");
  statement["lang"] = "es";
  statement["title"] = "Estado de Cuenta";
  statement["number"] = period;
  statement["customer"]["heading"] = "Estado de cuenta para";
  statement["meta"] = json::array({{{"label", "Periodo"}, {"value", period}},
                                   {{"label", "Fecha"}, {"value", "18 de diciembre de 2026"}},
                                   {{"label", "Importe adeudado"}, {"value", "2.310,00 €"}}});
  const std::vector<std::string> dates = split_words(period);
  const auto dash = static_cast<std::size_t>(std::find(dates.begin(), dates.end(), "–") - dates.begin());
  int broken = 0, wrapped = 0;
  for (const ThemePreset& preset : theme_presets) {
    SCOPED_TRACE(preset.id);
    std::vector<std::pair<double, double>> pages;
    const auto words = words_of(render_pdf(invoice, test::preset_config(preset.id)).value(), pages, true);
    for (const std::string& email : emails) {
      // The pieces the e-mail is printed in: consecutive words that spell it.
      std::vector<std::string> pieces;
      for (std::size_t at = 0; at < words.size() && pieces.empty(); ++at) {
        std::string printed;
        for (std::size_t i = at; i < words.size() && email.starts_with(printed + words[i].text); ++i) {
          printed += words[i].text;
          pieces.push_back(words[i].text);
          if (printed == email) break;
        }
        if (printed != email) pieces.clear();
      }
      ASSERT_FALSE(pieces.empty()) << email << " not printed whole";
      broken += pieces.size() > 1;
      for (std::size_t i = 1; i < pieces.size(); ++i)
        EXPECT_TRUE(std::string("@-_/").find(pieces[i - 1].back()) != std::string::npos || pieces[i].front() == '.')
            << email << " broken between \"" << pieces[i - 1] << "\" and \"" << pieces[i] << "\"";
    }
    const auto period_words = words_of(render_pdf(statement, test::preset_config(preset.id)).value(), pages, true);
    int periods = 0;
    for (std::size_t at = 0; at + dates.size() <= period_words.size(); ++at) {
      if (!std::equal(dates.begin(), dates.end(), period_words.begin() + static_cast<std::ptrdiff_t>(at),
                      [](const std::string& d, const Word& w) { return d == w.text; }))
        continue;
      ++periods;
      const auto word = [&](std::size_t i) -> const Word& { return period_words[at + i]; };
      // A period that wraps breaks after its dash. Each date stands whole on its line, but in
      // bold, whose facts share three equal columns, narrower than a date.
      const bool whole = same_line(word(0), word(dates.size() - 1));
      EXPECT_TRUE(same_line(word(dash - 1), word(dash))) << "broken before the dash";
      EXPECT_TRUE(whole || !same_line(word(dash), word(dash + 1))) << "not broken after the dash";
      for (std::size_t i = 1; i < dates.size(); ++i)
        if (i != dash + 1 && preset.id != std::string_view("bold")) {
          EXPECT_TRUE(same_line(word(i - 1), word(i))) << "broken before \"" << dates[i] << "\"";
        }
      wrapped += !whole;
    }
    EXPECT_GE(periods, 1);
  }
  // The themes where the fault showed: e-mails and periods do wrap somewhere.
  EXPECT_GT(broken, 0);
  EXPECT_GT(wrapped, 0);
}

TEST(Layout, AnAddressBrokenAtItsHyphenPrintsAsTyped) {
  // Spanish and Portuguese repeat the hyphen at the start of the next line where a compound word
  // breaks at it; an e-mail address or a web address broken there must still read and copy as
  // typed ("facturacion-" / "proveedores_2026@…", never "-proveedores_2026@…").
  const std::vector<std::string> addresses = {"facturacion-proveedores_2026@talleres-montana.es",
                                              "https://www.talleres-montana.es/contacto"};
  json invoice = invoice_with_lines(2);
  invoice["stamp"] = nullptr;
  invoice["customer"]["contact"] = addresses;
  invoice["business"]["contact"] = json::array({addresses[1], addresses[0]});
  invoice["notes"]["text"] = "Escríbanos a " + addresses[0] + " o visite " + addresses[1] + " para el acuerdo.";
  int at_hyphen = 0;
  for (const char* lang : {"es", "pt"}) {
    invoice["lang"] = lang;
    for (const ThemePreset& preset : theme_presets) {
      SCOPED_TRACE(std::string(lang) + ", " + std::string(preset.id));
      std::vector<std::pair<double, double>> pages;
      const auto words = words_of(render_pdf(invoice, test::preset_config(preset.id)).value(), pages, true);
      for (const std::string& address : addresses) {
        // Each place the address begins: the words from there on must spell it, in its pieces.
        int printed = 0;
        for (std::size_t at = 0; at < words.size(); ++at) {
          if (words[at].text.size() < 5 || !address.starts_with(words[at].text)) continue;
          std::string so_far;
          std::size_t i = at;
          while (so_far.size() < address.size() && i < words.size() && address.starts_with(so_far + words[i].text))
            so_far += words[i++].text;
          EXPECT_EQ(so_far, address) << "then \"" << (i < words.size() ? words[i].text : "") << "\"";
          printed += so_far == address;
          for (std::size_t j = at; j + 1 < i; ++j) at_hyphen += words[j].text.ends_with("-");
        }
        EXPECT_GE(printed, 2) << address;
      }
    }
  }
  EXPECT_GT(at_hyphen, 0) << "no address broke at its hyphen";
}

}  // namespace
}  // namespace tally::pdf

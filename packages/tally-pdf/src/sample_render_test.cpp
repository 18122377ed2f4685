// The design preview's sample, rendered: each of the four kinds in every theme comes out of the
// engine with the sample's figures as text a reader (or a PDF search) finds. The PDFs and their
// first pages are kept in test-artifacts/sample-previews/ for a person to look at.
#include <fstream>

#include "pdf_test_support.hpp"
#include "tally/pdf/sample_data.hpp"

namespace tally::pdf {
namespace {

using nlohmann::json;

const json business{{"name", "Zivazudav Studio"},
                    {"locale", "en-GB"},
                    {"country", "GB"},
                    {"address_line1", "12 Mill Lane"},
                    {"city", "Leeds"},
                    {"postal_code", "LS1 4AB"},
                    {"email", "studio@example.com"},
                    {"payment_details", "Sort code 12-34-56, account 87654321"},
                    {"default_footer", "Zivazudav Studio Ltd, registered in England"}};

struct Case {
  const char* kind;
  std::vector<std::string> in_order;  // figures as they follow one another on the page
  std::vector<std::string> absent;
};

const Case cases[] = {
    {"invoice",
     {"INV-0048", "Brand identity design", "Printed brochures", "£4,416.00", "£823.20", "£15.00", "£5,254.20",
      "£2,000.00", "£3,254.20"},
     {}},
    {"quote", {"QUO-0012", "Brand identity design", "£4,416.00", "£5,254.20"}, {"£2,000.00", "£3,254.20"}},
    {"credit_note", {"CN-0004", "INV-0040", "Brand identity design", "£4,416.00", "£5,254.20"}, {"Sort code"}},
    {"statement",
     {"Jan 2026", "INV-0041", "BACS 8812", "INV-0047", "CN-0003", "BACS 9120", "£4,320.00", "£2,920.00",
      "£1,400.00"},
     {}},
};

void save(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TEST(SampleRender, EveryKindInEveryThemeCarriesItsFigures) {
  const auto dir = test::artifacts_dir("sample-previews");
  for (const ThemePreset& preset : theme_presets) {
    const ThemeConfig config = test::preset_config(preset.id);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(preset.id) + " " + c.kind);
      const auto data = build_sample_data(business, "en", c.kind, config);
      ASSERT_TRUE(data);
      const auto compiled = compile_document(*data, config);
      ASSERT_TRUE(compiled) << compiled.error().text;
      const std::string name = std::string(preset.id) + "-" + c.kind;
      save(dir / (name + ".pdf"), compiled->pdf);
      const auto page = render_page_png(*compiled, 0, 1.5f);
      ASSERT_TRUE(page);
      save(dir / (name + ".png"), *page);

      const std::string text = test::poppler_tool("pdftotext", compiled->pdf, "-layout");
      EXPECT_TRUE(test::in_order(text, c.in_order));
      for (const std::string& missing : c.absent) EXPECT_EQ(test::find_ci(text, missing), std::string::npos) << missing;
    }
  }
}

}  // namespace
}  // namespace tally::pdf

/*
 * Pins the preset table as data, then the lookup that finds a preset by its code. The first test
 * fixes the table's size, its total number of taxes and its first and last entries, so an added or
 * dropped row shows at once. The second goes through the lookup to compare single cells, and the
 * third feeds it codes that differ in case, spacing or length. The tests change nothing and can
 * run in any order.
 */
#include "tally/books/tax_presets.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tally::books {

namespace {

TEST(TaxPresets, TableShape) {
  ASSERT_EQ(std::size(tax_presets), 42u);
  std::size_t taxes = 0;
  for (const TaxPreset& p : tax_presets) {
    EXPECT_EQ(p.price_mode, "exclusive") << p.code;
    for (const PresetTax& t : p.taxes) EXPECT_FALSE(t.compound) << p.code << " " << t.name;
    taxes += p.taxes.size();
  }
  EXPECT_EQ(taxes, 88u);
  EXPECT_EQ(tax_presets[0].code, "US");
  EXPECT_EQ(tax_presets[41].code, "OTHER");
  EXPECT_EQ(tax_presets[41].name, "Other / Custom");
  EXPECT_EQ(tax_presets[41].tax_id_label, "Tax ID");
  EXPECT_TRUE(tax_presets[41].taxes.empty());
}

TEST(TaxPresets, SpotCells) {
  const TaxPreset* ca = find_tax_preset("CA");
  ASSERT_NE(ca, nullptr);
  // The size is asserted before the last element is read, so a shorter list stops the test instead
  // of being indexed past its end.
  ASSERT_EQ(ca->taxes.size(), 8u);
  EXPECT_EQ(ca->taxes[7].name, "QST");
  EXPECT_EQ(ca->taxes[7].rate, "9.975");
  EXPECT_EQ(ca->tax_id_label, "GST/HST No.");

  const TaxPreset* fr = find_tax_preset("FR");
  ASSERT_NE(fr, nullptr);
  EXPECT_EQ(fr->tax_id_label, "N\u00b0 TVA");  // the degree sign, not a masculine ordinal
  EXPECT_EQ(fr->taxes[2].name, "TVA 5,5%");
  EXPECT_EQ(fr->taxes[2].rate, "5.5");

  const TaxPreset* mx = find_tax_preset("MX");
  ASSERT_NE(mx, nullptr);
  EXPECT_EQ(mx->taxes[3].name, "Ret. IVA -10.6667%");
  EXPECT_EQ(mx->taxes[3].rate, "-10.6667");

  const TaxPreset* it = find_tax_preset("IT");
  ASSERT_NE(it, nullptr);
  EXPECT_EQ(it->locale, "en-GB");
  EXPECT_EQ(std::string(find_tax_preset("PE")->locale), "es-ES");
  EXPECT_EQ(find_tax_preset("ES")->taxes[3].rate, "-15");
  EXPECT_EQ(find_tax_preset("TT")->name, "Trinidad and Tobago");
}

// A match needs the whole code: a space on either side, an empty text or the prefix "G" finds
// nothing.
TEST(TaxPresets, LookupFoldsAsciiCaseOnly) {
  struct Case { const char* code; const char* want; };
  constexpr Case cases[] = {{"gb", "GB"}, {"Gb", "GB"}, {"other", "OTHER"}, {" GB", nullptr},
                            {"GB ", nullptr}, {"", nullptr}, {"XX", nullptr}, {"G", nullptr}};
  for (auto [code, want] : cases) {
    const TaxPreset* found = find_tax_preset(code);
    if (want == nullptr) {
      EXPECT_EQ(found, nullptr) << code;
    } else {
      ASSERT_NE(found, nullptr) << code;
      EXPECT_EQ(found->code, want);
    }
  }
  // Evaluated by the compiler, so the lookup must stay constexpr and return a pointer into the
  // table itself, not to a copy.
  static_assert(find_tax_preset("de") == &tax_presets[6]);
}

}  // namespace
}  // namespace tally::books

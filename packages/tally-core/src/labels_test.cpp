/*
 * Checks the embedded labels at three levels: the raw bytes, the parsed table, and the labels put
 * together for one document language with overrides. Sizes, key counts and sample texts are
 * written out here, so a change to the labels file usually needs a matching change in these tests.
 * The later tests use the loaded table itself as the reference for what a language should give.
 */
#include "tally/core/labels.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

namespace tally::core {
namespace {

// The size also guards the line endings: a checkout that turned the 7 CRLF pairs into LF would
// give 7936 bytes.
TEST(Labels, EmbeddedTextIsTheStoredFileByteForByte) {
  const std::string_view text = labels_json();
  EXPECT_EQ(text.size(), 7943u);
  EXPECT_TRUE(text.starts_with("{\r\n  \"en\": {\"invoice\": \"Invoice\", "));
  EXPECT_TRUE(text.ends_with("\"type\": \"Art\"}\r\n}\r\n"));
  // CRLF everywhere: one line per language between the braces.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 7);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\r'), 7);
}

TEST(Labels, FiveLanguagesWithTheSameKeysInTheSameOrder) {
  // ordered_json keeps keys in the order of the text, whereas plain nlohmann::json sorts them,
  // which would hide a change of order.
  const auto ordered = nlohmann::ordered_json::parse(labels_json());
  std::vector<std::string> languages;
  for (const auto& [lang, _] : ordered.items()) languages.push_back(lang);
  EXPECT_EQ(languages, (std::vector<std::string>{"en", "es", "pt", "fr", "de"}));

  auto keys_of = [&](const char* lang) {
    std::vector<std::string> keys;
    for (const auto& [key, text] : ordered[lang].items()) {
      EXPECT_TRUE(text.is_string()) << lang << "." << key;
      keys.push_back(key);
    }
    return keys;
  };
  const auto en = keys_of("en");
  // ASSERT protects the fixed index 33 below from a list that is too short.
  ASSERT_EQ(en.size(), 58u);
  EXPECT_EQ(en.front(), "invoice");
  EXPECT_EQ(en[33], "statement_period");
  EXPECT_EQ(en.back(), "type");
  for (const char* lang : {"es", "pt", "fr", "de"}) EXPECT_EQ(keys_of(lang), en) << lang;

  const LabelTable& table = load_labels();
  EXPECT_EQ(table.size(), 5u);
  EXPECT_EQ(table.at("fr").at("reverse_charge"), "Autoliquidation : TVA due par le preneur.");
  EXPECT_EQ(table.at("de").at("thank_you"), "Vielen Dank für Ihren Auftrag.");
  EXPECT_EQ(table.at("pt").at("terms"), "Termos e condições");
  EXPECT_EQ(table.at("en").at("terms"), "Terms & Conditions");
  EXPECT_EQ(table.at("fr").at("credit_note_number"), "N° d'avoir");
}

// All threads must get the same address, which holds because C++ initialises a function-local
// static once even when several threads reach it together.
TEST(Labels, ParsedOnceAndSharedAcrossThreads) {
  // The vector has its full size before any thread starts, so the references to its slots stay
  // valid. Each thread writes a slot of its own, and the slots are read only after the joins, so
  // no lock is needed.
  std::vector<const LabelTable*> seen(8);
  std::vector<std::thread> threads;
  for (auto& slot : seen) threads.emplace_back([&slot] { slot = &load_labels(); });
  for (auto& t : threads) t.join();
  for (const LabelTable* p : seen) EXPECT_EQ(p, &load_labels());
}

// The language goes through find_locale first, so de-AT and pt_PT end at de and pt, and an unknown
// language such as "it" ends at English. A key found nowhere comes back as its own text.
TEST(ResolveLabels, LanguageThenEnglishThenTheKey) {
  struct Case { const char* language; const char* key; const char* want; };
  constexpr Case cases[] = {
      {"de", "invoice", "Rechnung"},       {"de", "quantity", "Menge"},
      {"en", "debit", "Charges"},          {"en", "credit", "Payments"},
      {"de-AT", "balance_due", "Offener Betrag"},
      {"it", "invoice", "Invoice"},        {"", "invoice", "Invoice"},
      {"pt_PT", "invoice", "Fatura"},      {"FR", "paid", "PAYÉE"},
      {"es", "no_such_label", "no_such_label"},
  };
  for (auto [language, key, want] : cases) EXPECT_EQ(label_text(resolve_labels(language), key), want) << language << " " << key;
}

TEST(ResolveLabels, NonBlankOverridesWinInEveryLanguage) {
  const LabelMap overrides = {
      {"invoice", "Tax Invoice"},
      {"quote", "   "},
      {"total", "\u00A0\t\u3000"},  // no-break and ideographic spaces are blank too
      {"notes", " Remarks "},       // used as entered
      {"custom", "Extra"},
  };
  // These five codes are themselves keys of the table, so at(language) gives the text that a blank
  // override must leave in place.
  for (const char* language : {"en", "es", "pt", "fr", "de"}) {
    const LabelMap labels = resolve_labels(language, overrides);
    EXPECT_EQ(label_text(labels, "invoice"), "Tax Invoice") << language;
    EXPECT_EQ(label_text(labels, "notes"), " Remarks ") << language;
    EXPECT_EQ(label_text(labels, "custom"), "Extra") << language;
    EXPECT_EQ(label_text(labels, "quote"), load_labels().at(language).at("quote")) << language;
    EXPECT_EQ(label_text(labels, "total"), load_labels().at(language).at("total")) << language;
  }
}

}  // namespace
}  // namespace tally::core

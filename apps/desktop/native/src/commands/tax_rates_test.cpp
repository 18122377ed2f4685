// Tax rates and country presets through the dispatcher, on a real database file.
#include <gtest/gtest.h>

#include "catalog_test_support.hpp"
#include "tally/books/tax_rates.hpp"
#include "tally/core/text.hpp"

namespace tally::app {
namespace {

using nlohmann::json;
using namespace testing;

// Exercises saving, listing and archiving tax rates and applying country presets, by sending
// commands through a TestApp and then checking the rows with direct SQL. Each test makes its own
// app and businesses, so ids and sort values start afresh. Where a command would refuse or could
// not produce the data a test needs, the row is written straight to the table. Connections locked
// for that are held in a narrow scope when further commands follow.
json tax(const std::string& name, const std::string& rate, bool is_default = false) {
  return {{"name", name}, {"rate", rate}, {"compound", false}, {"is_default", is_default}};
}

// For saves that are expected to succeed: it unwraps the reply with ok and returns the rate's id.
// Refusals are tested with t.call and err.
std::int64_t save(TestApp& t, std::int64_t business, const json& input) {
  return ok(t.call("save_tax", {{"business_id", business}, {"input", input}})).get<std::int64_t>();
}

TEST(TaxRates, RateRangeAndTexts) {
  TestApp t;
  const auto b = add_business(t);
  const std::string range = "Tax rate must be a number between -100 and 100";
  // A case with an error expects a refusal with that text; a null error expects a save, and stored
  // is then the rate text the row must hold.
  struct Case { const char* name; const char* rate; const char* error; const char* stored; };
  // Both ends of the range are allowed. Rates are kept as typed apart from outer blanks: " 7.50 "
  // is stored as "7.50" with its zero, and "1e1" is not rewritten as 10. A decimal comma is
  // refused. The blank name paired with the rate "bad" shows that the name is checked first.
  const Case cases[] = {
      {"A", "-100", range.c_str(), nullptr},  {"B", "-99.99", nullptr, "-99.99"},
      {"C", "0", nullptr, "0"},               {"D", "100", nullptr, "100"},
      {"E", "100.0001", range.c_str(), nullptr}, {"F", "7,5", range.c_str(), nullptr},
      {"G", " 7.50 ", nullptr, "7.50"},       {"H", "1e1", nullptr, "1e1"},
      {"I", "", range.c_str(), nullptr},      {"J", "ten", range.c_str(), nullptr},
      {" \t", "bad", "Tax name is required", nullptr},
      {"  VAT  ", "20", nullptr, "20"},
  };
  for (const auto& c : cases) {
    auto reply = t.call("save_tax", {{"business_id", b}, {"input", tax(c.name, c.rate)}});
    if (c.error) {
      EXPECT_EQ(err(reply), c.error) << c.name << " " << c.rate;
      continue;
    }
    const auto id = ok(reply).get<std::int64_t>();
    // Read from the table itself, so the check covers what was stored and not how a command
    // presents it.
    auto row = db_rows(t, "SELECT name, rate FROM tax_rates WHERE id=?1", {id});
    ASSERT_EQ(row.size(), 1u);
    EXPECT_EQ(row[0]["rate"], c.stored) << c.name;
    EXPECT_EQ(row[0]["name"], std::string(tally::core::trim(c.name)));
  }
  // An empty record is refused on its name; a null member by the argument reader.
  EXPECT_EQ(err(t.call("save_tax", {{"business_id", b}, {"input", json::object()}})), "Tax name is required");
  EXPECT_EQ(err(t.call("save_tax", {{"business_id", b}, {"input", {{"name", "X"}, {"compound", nullptr}}}})),
            "invalid args `input` for command `save_tax`: invalid type: null, expected a boolean");
  // An id sent as text is refused, not converted, even when it spells a number.
  EXPECT_EQ(err(t.call("save_tax", {{"business_id", b}, {"id", "7"}, {"input", tax("X", "1")}})),
            "invalid args `id` for command `save_tax`: invalid type: string \"7\", expected i64");
}

TEST(TaxRates, SingleDefaultSortAndArchive) {
  TestApp t;
  const auto b = add_business(t);
  const auto first = save(t, b, tax("VAT 20%", "20", true));
  const auto second = save(t, b, tax("VAT 5%", "5", true));
  const auto third = save(t, b, tax("VAT 0%", "0", false));

  // The first two saves both asked to be the default. The later one wins and clears the earlier,
  // so one row is left.
  auto defaults = db_rows(t, "SELECT id FROM tax_rates WHERE business_id=?1 AND is_default=1", {b});
  ASSERT_EQ(defaults.size(), 1u);
  EXPECT_EQ(defaults[0]["id"], second);

  auto list = ok(t.call("list_taxes", {{"business_id", b}}));
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0]["id"], first);
  EXPECT_EQ(list[0]["sort"], 1);
  EXPECT_EQ(list[2]["sort"], 3);
  // Flags come back as the numbers 1 and 0, although the input takes booleans; the rate comes back
  // as text.
  EXPECT_EQ(list[1]["is_default"], 1);
  EXPECT_EQ(list[1]["rate"], "5");
  EXPECT_EQ(list[2]["compound"], 0);

  // An update answers its own id and may move the default.
  EXPECT_EQ(ok(t.call("save_tax", {{"business_id", b}, {"id", third}, {"input", tax("Zero", "0", true)}})), third);
  defaults = db_rows(t, "SELECT id FROM tax_rates WHERE business_id=?1 AND is_default=1", {b});
  ASSERT_EQ(defaults.size(), 1u);
  EXPECT_EQ(defaults[0]["id"], third);

  // Archiving the default leaves none; the rate still reaches the calculation.
  EXPECT_EQ(ok(t.call("archive_tax", {{"business_id", b}, {"id", third}})), nullptr);
  EXPECT_TRUE(db_rows(t, "SELECT id FROM tax_rates WHERE business_id=?1 AND is_default=1", {b}).empty());
  // A null include_archived counts as left out: the archived rate is hidden and two of the three
  // remain.
  EXPECT_EQ(ok(t.call("list_taxes", {{"business_id", b}, {"include_archived", nullptr}})).size(), 2u);
  auto all = ok(t.call("list_taxes", {{"business_id", b}, {"include_archived", true}}));
  ASSERT_EQ(all.size(), 3u);
  EXPECT_TRUE(all[2]["archived_at"].is_string());
  {
    // The inner block gives the connection back before the save below goes through the dispatcher
    // and needs the database itself.
    auto conn = t.app->state().db->lock();
    auto rates = books::load_calc_tax_rates(*conn, b);
    ASSERT_TRUE(rates) << rates.error().text();
    ASSERT_EQ(rates->size(), 3u);
    auto default_id = books::load_default_tax_rate_id(*conn, b);
    ASSERT_TRUE(default_id);
    // Two layers: the outer result says the query worked, the empty optional inside says the
    // business has no default.
    EXPECT_FALSE(default_id->has_value());
  }
  // Archived rates count for the next sort value.
  const auto fourth = save(t, b, tax("GST", "5"));
  // The rates so far hold 1, 2 and 3, the last of them archived. Skipping it would hand out 3 a
  // second time.
  EXPECT_EQ(db_rows(t, "SELECT sort FROM tax_rates WHERE id=?1", {fourth})[0]["sort"], 4);
}

TEST(TaxRates, NextSortAfterSeededRatesAndListOrder) {
  TestApp t;
  const auto b = add_business(t);
  for (int i = 0; i < 3; ++i) {
    // Locked inside the loop body, so the connection is free again after each insert and before
    // the save that follows the loop.
    auto conn = t.app->state().db->lock();
    ASSERT_TRUE(store::execute(*conn, "INSERT INTO tax_rates (business_id, name, rate, sort) VALUES (?1, ?2, '1', ?3)",
                            {b, "Seeded " + std::to_string(i), i}));
  }
  const auto added = save(t, b, tax("Added", "2"));
  auto list = ok(t.call("list_taxes", {{"business_id", b}}));
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0]["name"], "Seeded 0");
  EXPECT_EQ(list[3]["id"], added);
  // The seeded rows hold 0, 1 and 2, so the new one gets 3, one above the highest. Counting rows
  // and adding one would give 4.
  EXPECT_EQ(list[3]["sort"], 3);
}

TEST(TaxRates, IdsOfAnotherBusinessAreNotFoundAndKeepTheDefault) {
  TestApp t;
  const auto mine = add_business(t);
  const auto other = add_business(t);
  const auto my_default = save(t, mine, tax("Mine", "10", true));
  const auto their_default = save(t, other, tax("Theirs", "20", true));

  // A default save naming the other business's rate must not clear either business's default.
  EXPECT_EQ(err(t.call("save_tax", {{"business_id", mine}, {"id", their_default}, {"input", tax("Hijack", "1", true)}})),
            "not found");
  // An id that no business has gets the same answer as one owned by another business.
  EXPECT_EQ(err(t.call("save_tax", {{"business_id", mine}, {"id", 999999}, {"input", tax("Ghost", "1", true)}})),
            "not found");
  EXPECT_EQ(db_rows(t, "SELECT is_default FROM tax_rates WHERE id=?1", {my_default})[0]["is_default"], 1);
  // The refused save must also leave the other row's name alone, not just its default flag.
  auto theirs = db_rows(t, "SELECT name, is_default FROM tax_rates WHERE id=?1", {their_default});
  EXPECT_EQ(theirs[0]["name"], "Theirs");
  EXPECT_EQ(theirs[0]["is_default"], 1);

  EXPECT_EQ(err(t.call("archive_tax", {{"business_id", mine}, {"id", their_default}})), "not found");
  EXPECT_TRUE(db_rows(t, "SELECT archived_at FROM tax_rates WHERE id=?1", {their_default})[0]["archived_at"].is_null());
  // A business sees only its own rates.
  auto list = ok(t.call("list_taxes", {{"business_id", mine}}));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["id"], my_default);
}

TEST(TaxPresets, ApplyAddsMissingNamesOnly) {
  TestApp t;
  const auto b = add_business(t, "EUR");
  // The reply is the number of rates added, not their ids.
  EXPECT_EQ(ok(t.call("apply_tax_preset", {{"business_id", b}, {"country", "ES"}})), 4);
  auto list = ok(t.call("list_taxes", {{"business_id", b}}));
  ASSERT_EQ(list.size(), 4u);
  const char* names[] = {"IVA 21%", "IVA 10%", "IVA 4%", "IRPF -15%"};
  const char* rates[] = {"21", "10", "4", "-15"};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(list[i]["name"], names[i]);
    EXPECT_EQ(list[i]["rate"], rates[i]);
    // Sort values follow the order of the preset, starting at 1 for a business without rates, and
    // applying a preset makes none of its rates the default.
    EXPECT_EQ(list[i]["sort"], static_cast<int>(i) + 1);
    EXPECT_EQ(list[i]["is_default"], 0);
  }
  // The four names are present now, so a second run adds nothing; the lower-case code finds the
  // same preset.
  EXPECT_EQ(ok(t.call("apply_tax_preset", {{"business_id", b}, {"country", "ES"}})), 0);
  EXPECT_EQ(ok(t.call("apply_tax_preset", {{"business_id", b}, {"country", "es"}})), 0);

  // An archived rate no longer counts.
  ok(t.call("archive_tax", {{"business_id", b}, {"id", list[0]["id"]}}));
  // IVA 21% was archived just above, so its name counts as missing and that one rate is added
  // again as a new row.
  EXPECT_EQ(ok(t.call("apply_tax_preset", {{"business_id", b}, {"country", "es"}})), 1);

  // These codes add nothing yet still succeed with 0. The one with a leading space shows that the
  // code is not trimmed before the lookup.
  for (const char* code : {"OTHER", "XX", " ES", ""})
    EXPECT_EQ(ok(t.call("apply_tax_preset", {{"business_id", b}, {"country", code}})), 0) << code;
}

TEST(TaxPresets, NamesCompareWithoutCaseAndRatesAreNotCompared) {
  TestApp t;
  const auto b = add_business(t, "GBP");
  // Differs from the preset's "VAT 20%" in case and in rate. The name match alone makes the preset
  // skip it, so two rates are added and 17.5 is not overwritten.
  save(t, b, tax("Vat 20%", "17.5"));
  EXPECT_EQ(ok(t.call("apply_tax_preset", {{"business_id", b}, {"country", "gb"}})), 2);
  auto names = db_rows(t, "SELECT name FROM tax_rates WHERE business_id=?1 ORDER BY sort", {b});
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[1]["name"], "VAT 5%");
  EXPECT_EQ(names[2]["name"], "VAT 0%");
  // A preset applied to a business that does not exist adds nothing.
  EXPECT_EQ(err(t.call("apply_tax_preset", {{"business_id", 424242}, {"country", "GB"}})),
            "database error: FOREIGN KEY constraint failed");
}

TEST(TaxRates, CalculationReadsEveryRateAndToleratesBadText) {
  TestApp t;
  const auto b = add_business(t);
  const auto other = add_business(t);
  const auto kept = save(t, b, tax("Compound", "9.975"));
  {
    auto conn = t.app->state().db->lock();
    // The tax helper sends compound as false, so the flag is set in the table directly.
    ASSERT_TRUE(store::execute(*conn, "UPDATE tax_rates SET compound=1 WHERE id=?1", {kept}));
    // save_tax refuses a rate that is not a number, so such a row has to be inserted by SQL.
    ASSERT_TRUE(store::execute(*conn, "INSERT INTO tax_rates (business_id, name, rate) VALUES (?1, 'Odd', 'n/a')", {b}));
    ASSERT_TRUE(store::execute(*conn, "INSERT INTO tax_rates (business_id, name, rate) VALUES (?1, 'Else', '5')", {other}));
  }
  auto conn = t.app->state().db->lock();
  auto rates = books::load_calc_tax_rates(*conn, b);
  ASSERT_TRUE(rates) << rates.error().text();
  // Two of the three rows: the other business's rate is left out.
  ASSERT_EQ(rates->size(), 2u);
  // The calculation carries ids as text, unlike the number save_tax returns.
  EXPECT_EQ((*rates)[0].id, std::to_string(kept));
  EXPECT_EQ((*rates)[0].rate.to_string(), "9.975");
  EXPECT_TRUE((*rates)[0].compound);
  EXPECT_EQ((*rates)[1].name, "Odd");
  // The unreadable rate "n/a" loads as zero and does not make the whole load fail.
  EXPECT_TRUE((*rates)[1].rate.is_zero());
  EXPECT_FALSE((*rates)[1].compound);
}

}  // namespace
}  // namespace tally::app

// What a user types is stored as typed or refused with a sentence: amounts too large to hold,
// terms and counts out of range, and the number a new document of a given date gets. Through
// dispatch_command, with a fixed today (2025-06-15).
#include <gtest/gtest.h>

#include "documents_test_support.hpp"

namespace tally::app {
namespace {

using nlohmann::json;

// Sends values at and just past each limit through the commands and compares the exact refusal
// text, then counts rows to show that a refusal stored nothing. The helpers build input that is
// valid except for the one field a case changes, so a refusal can be traced to that field. The
// last test follows invoice numbers through defaults, a save with a given number and a save
// without one.
class TypedLimits : public testing::DocumentsTest {
protected:
  // The table name is joined into the SQL because a bound parameter cannot stand for a table;
  // callers pass literals.
  std::int64_t count(const char* table) {
    return one((std::string("SELECT COUNT(*) AS n FROM ") + table).c_str())["n"].get<std::int64_t>();
  }
  // "taken", or the refusal's text.
  std::string outcome(std::string_view name, json args) {
    auto reply = t.call(name, std::move(args));
    // An unknown command and a reply that timed out both end here, since call returns nullopt for
    // either.
    if (!reply) return "no reply";
    return reply->ok ? "taken" : reply->value.get<std::string>();
  }
  // A valid monthly profile that callers spoil in one place. Its start date lies after the fixed
  // today, so no invoice is due from it yet.
  json profile(json template_lines) {
    return {{"customer_id", alice}, {"name", "Hosting"}, {"frequency", "monthly"}, {"interval", 1},
            {"start_date", "2025-07-01"}, {"due_days", 30}, {"active", true},
            {"template", input("invoice", alice, std::move(template_lines))}};
  }
};

TEST_F(TypedLimits, AmountsTooLargeAreRefusedInsteadOfStoredAsZero) {
  const std::string ten_to_30 = "1000000000000000000000000000000";
  struct Case { const char* quantity; std::string price; std::vector<std::string> taxes; std::string error; };
  // The last two rows work in hundredths against a 64-bit maximum of 9223372036854775807.
  // 99999999999999999999 becomes about 10^22 and overflows by itself. 92233720368547758 becomes
  // 9223372036854775800, which fits with 7 to spare, so it is the added tax that overflows.
  const Case cases[] = {
      {"1", ten_to_30, {}, "Unit price " + ten_to_30 + " is too large"},
      // Read strictly, "1e30" is 10^30; read leniently it would have been 130.
      {"1", "1e30", {}, "Unit price 1e30 is too large"},
      {"99999999999999999999999999999999", "1", {}, "Quantity 99999999999999999999999999999999 is too large"},
      // Within the decimal type but not within 64-bit minor units, alone or once taxed.
      {"1", "99999999999999999999", {}, "Calculation overflow: an amount is too large"},
      {"1", "92233720368547758", {std::to_string(vat)}, "Calculation overflow: an amount is too large"},
  };
  for (const auto& c : cases) {
    const auto in = input("invoice", alice, {line("Fuel", c.quantity, c.price.c_str(), c.taxes)});
    EXPECT_EQ(save_fails(in), c.error) << c.price;
    // The calculation must refuse with the same sentence as the save, so that the two cannot
    // disagree about an amount.
    EXPECT_EQ(fails("calc_document", {{"business_id", biz}, {"input", in}}), c.error) << c.price;
  }
  EXPECT_EQ(count("documents"), 0);
  EXPECT_EQ(count("document_lines"), 0);
  // A refused save must not use up a document number either, so no sequence row may exist yet.
  EXPECT_TRUE(rows("SELECT * FROM number_sequences").empty());

  // The largest amount a line can hold is still taken.
  const auto id = save(input("invoice", alice, {line("Fuel", "1", "92233720368547758.07")}));
  // 92233720368547758.07 is 9223372036854775807 hundredths, exactly INT64_MAX; the line has no tax
  // that could push it over.
  EXPECT_EQ(get(id)["total"], INT64_MAX);

  // Items and recurring templates take prices through commands of their own, so each is checked
  // for the same limit.
  EXPECT_EQ(fails("save_item", {{"business_id", biz}, {"input", {{"name", "Fuel"}, {"unit_price", ten_to_30}}}}),
            "Unit price " + ten_to_30 + " is too large");
  EXPECT_EQ(count("items"), 0);
  EXPECT_EQ(fails("save_recurring", {{"business_id", biz}, {"input", profile({line("Fuel", "1", ten_to_30.c_str())})}}),
            "Unit price " + ten_to_30 + " is too large");
  EXPECT_EQ(count("recurring_profiles"), 0);
}

TEST_F(TypedLimits, TermsAndCountsOutOfRangeAreRefused) {
  const std::string terms = "Payment terms must be between 0 and 3650 days";
  struct Case { json value; bool taken; };
  // Both ends of the range with their outside neighbours, plus a value that does not fit in 32
  // bits and has to be refused as it was typed.
  const Case days[] = {{-5, false}, {-1, false}, {0, true}, {3650, true}, {3651, false}, {99999999999LL, false}};
  for (const auto& c : days) {
    // The same days go to fields with different refusal sentences, so each check passes in its
    // own.
    const auto want = [&](const std::string& refusal) { return c.taken ? std::string("taken") : refusal; };
    EXPECT_EQ(outcome("save_customer", {{"business_id", biz}, {"input", {{"name", "Dora"}, {"payment_terms_days", c.value}}}}),
              want(terms))
        << c.value;

    // The preview reports a bad row through its status and message while the command itself
    // succeeds, hence ok and not outcome.
    auto row = ok("import_customers_preview",
                  {{"business_id", biz}, {"rows", json::array({{{"name", "Imported"}, {"payment_terms_days", c.value}}})}})[0];
    EXPECT_EQ(row["status"], c.taken ? "new" : "invalid") << c.value;
    EXPECT_EQ(row["message"], c.taken ? json(nullptr) : json(terms)) << c.value;

    EXPECT_EQ(outcome("update_business", {{"business_id", biz}, {"input", {{"name", "Acme"}, {"payment_terms_days", c.value}}}}),
              want(terms))
        << c.value;

    // Only due_days varies here; this field has its own wording although the range is the same.
    auto in = profile({line("Hosting", "1", "10.00")});
    in["due_days"] = c.value;
    EXPECT_EQ(outcome("save_recurring", {{"business_id", biz}, {"input", in}}),
              want("Payment due must be between 0 and 3650 days after issue"))
        << c.value;
  }
  EXPECT_EQ(fails("create_business", {{"input", {{"name", "B"}, {"quote_validity_days", -1}}}, {"apply_preset", false}}),
            "Quote validity must be between 0 and 3650 days");
  // Nothing refused was stored: one customer, one profile per accepted value.
  EXPECT_EQ(count("customers"), 2 + 2);
  EXPECT_EQ(count("recurring_profiles"), 2);
  // 3650 was the last value accepted; the two larger ones tried after it must have left the row
  // alone.
  EXPECT_EQ(one("SELECT payment_terms_days FROM businesses WHERE id=?1", {biz})["payment_terms_days"], 3650);

  // Unlike the day fields, a count of 0 is refused. 4294967296 is 2^32, which would turn into 0 if
  // cut to 32 bits.
  const Case counts[] = {{0, false}, {-3, false}, {1, true}, {100000, true}, {100001, false}, {4294967296LL, false}};
  for (const auto& c : counts) {
    auto in = profile({line("Hosting", "1", "10.00")});
    in["max_count"] = c.value;
    EXPECT_EQ(outcome("save_recurring", {{"business_id", biz}, {"input", in}}),
              c.taken ? "taken" : "Stop after must be between 1 and 100000 invoices")
        << c.value;
  }
}

TEST_F(TypedLimits, TextsLongerThanADocumentPrintsAreRefused) {
  const auto text = [](std::size_t n, const std::string& piece = "a") {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += piece;
    return out;
  };
  // Overwrites one top-level field of an otherwise valid invoice.
  const auto doc_with = [&](const char* key, json value) {
    auto in = input("invoice", alice);
    in[key] = std::move(value);
    return json{{"business_id", biz}, {"input", in}};
  };
  // Does the same for a field of the invoice's single line.
  const auto doc_line_with = [&](const char* key, const std::string& value) {
    auto l = line("Fuel", "1", "1.00");
    l[key] = value;
    return json{{"business_id", biz}, {"input", input("invoice", alice, {l})}};
  };
  auto long_template = profile({line("Hosting", "1", "10.00")});
  // The long text sits in a line of the template, so the refusal shows that saving a profile
  // checks the document inside it as well.
  long_template["template"]["lines"][0]["description"] = text(5001);
  // Starts from the current theme, or an empty object if there is none, so that the label is the
  // only thing changed.
  auto long_theme = ok("get_settings", {{"business_id", biz}}).value("theme", json::object());
  long_theme["labels"] = {{"invoice", text(61)}};
  struct Case {
    const char* command;
    json args;
    std::string refusal;
  };
  // Each text is one character over its limit: 61, 201, 1001 or 5001. The sentence has to name the
  // field, because several cases share a command.
  const Case cases[] = {
      {"create_business", {{"input", {{"name", text(201)}}}, {"apply_preset", false}},
       "Business name must be at most 200 characters"},
      {"update_business", {{"business_id", biz}, {"input", {{"name", "Acme"}, {"address_line1", text(201)}}}},
       "Address line 1 must be at most 200 characters"},
      {"update_business", {{"business_id", biz}, {"input", {{"name", "Acme"}, {"default_footer", text(1001)}}}},
       "Default footer must be at most 1000 characters"},
      {"save_document", doc_with("footer", text(1001)), "Footer must be at most 1000 characters"},
      {"save_customer", {{"business_id", biz}, {"input", {{"name", "Dora"}, {"shipping_line2", text(201)}}}},
       "Shipping address line 2 must be at most 200 characters"},
      {"save_document", doc_with("notes", text(5001)), "Notes must be at most 5000 characters"},
      {"save_document", doc_with("reference", text(201)), "Reference must be at most 200 characters"},
      {"save_document", doc_line_with("name", text(201)), "Item name must be at most 200 characters"},
      {"save_document", doc_line_with("unit", text(61)), "Unit must be at most 60 characters"},
      {"save_recurring", {{"business_id", biz}, {"input", long_template}}, "Description must be at most 5000 characters"},
      {"save_item", {{"business_id", biz}, {"input", {{"name", "Fuel"}, {"unit_price", "1"}, {"unit", text(61)}}}},
       "Unit must be at most 60 characters"},
      {"save_tax", {{"business_id", biz}, {"input", {{"name", text(61)}, {"rate", "10"}}}},
       "Tax name must be at most 60 characters"},
      {"set_setting", {{"business_id", biz}, {"key", "theme"}, {"value", long_theme}},
       "A label must be at most 60 characters"},
  };
  for (const auto& [command, args, refusal] : cases) EXPECT_EQ(outcome(command, args), refusal) << command;
  EXPECT_EQ(count("documents"), 0);
  EXPECT_EQ(count("recurring_profiles"), 0);

  // Exactly at the limits, counted in characters (and after trimming), the texts are taken.
  EXPECT_EQ(outcome("update_business", {{"business_id", biz},
                                        {"input", {{"name", text(200, "\u00e9")}, {"default_footer", " " + text(1000) + " "}}}}),
            "taken");
  // The stored row counts were checked before this point, since from here on documents are really
  // saved.
  EXPECT_EQ(outcome("save_document", doc_with("notes", text(5000))), "taken");
  EXPECT_EQ(outcome("save_document", doc_line_with("unit", text(60))), "taken");
}

TEST_F(TypedLimits, DefaultsNumberADocumentOfTheGivenIssueDate) {
  // The value is JSON text, so the pattern carries its own double quotes inside the SQL string.
  insert("INSERT INTO settings (business_id, key, value) VALUES (?1, 'numbering.invoice', '\"FA-{YYYY}-{###}\"')", {biz});
  auto args = json{{"business_id", biz}, {"kind", "invoice"}, {"customer_id", bob}};
  // Without an issue date the year comes from the fixed today, 2025.
  EXPECT_EQ(ok("document_defaults", args)["number"], "FA-2025-001");

  args["issue_date"] = "2026-01-03";
  auto defaults = ok("document_defaults", args);
  // Still 001: asking for defaults a moment ago showed a number but did not use it up.
  EXPECT_EQ(defaults["number"], "FA-2026-001");
  EXPECT_EQ(defaults["issue_date"], "2026-01-03");
  EXPECT_EQ(defaults["due_date"], "2026-01-17");  // Bob's 14 days from that date

  // Saving the number shown for that date consumes it, as an automatic number would.
  auto in = input("invoice", bob);
  in["issue_date"] = "2026-01-03";
  in["number"] = "FA-2026-001";
  save(in);
  // With the number gone, the next save has to assign one itself.
  in.erase("number");
  in["issue_date"] = "2025-12-20";
  // The year follows the issue date but the counter does not restart with it: saving FA-2026-001
  // used 1, so an invoice dated 2025 gets 002 even though no FA-2025-001 was saved.
  EXPECT_EQ(get(save(in))["number"], "FA-2025-002");

  // Month 13 has the right shape but is no date; it is refused instead of being replaced by today.
  args["issue_date"] = "2025-13-01";
  EXPECT_EQ(fails("document_defaults", args), "Invalid date: 2025-13-01");
  // An explicit null counts as no date given, so today is used again.
  args["issue_date"] = nullptr;
  EXPECT_EQ(ok("document_defaults", args)["issue_date"], "2025-06-15");
}

}  // namespace
}  // namespace tally::app

/*
 * Feeds small JSON records through the views in books and compares the address lines, party blocks
 * and shipping block built from them with exact expected text. A table of cases covers how the
 * country and the home country steer the line order and the country line; the later tests check
 * what the blocks add around those lines, such as labels, contacts and identifiers. Starting from
 * JSON lets blank, null and wrongly typed fields be tested along the whole path. The tests share
 * no state and can run in any order.
 */
#include "tally/pdf/party_blocks.hpp"

#include <gtest/gtest.h>

namespace tally::pdf {
namespace {

using nlohmann::json;
using Lines = std::vector<std::string>;

// A null region leaves its key out of the record, while a null country is stored as JSON null. The
// other text arguments must not be null; a missing city is passed as "".
json billing(const char* line1, const char* postal, const char* city, const char* region, json country) {
  json r{{"billing_line1", line1}, {"billing_postal_code", postal}, {"billing_city", city}, {"billing_country", country}};
  if (region != nullptr) r["billing_region"] = region;
  return r;
}

TEST(AddressLines, OrderCountryLineAndHomeCountry) {
  struct Case {
    const char* what;
    json record;
    // With nullopt there is no home country to leave out or to order by, so just the address's own
    // country counts.
    std::optional<std::string_view> home;
    Lines want;
  };
  // Three ways to an ordering: "fr" is upper-cased to "FR", which is in the postal-first list;
  // "Narnia" is not two bytes long, so the city goes first; with no country in the record, the
  // home country "DE" puts the postal code first and no country is printed.
  const Case cases[] = {
      {"DE customer, DE business: postal first, no country line",
       billing("Unter den Linden 1", "10115", "Berlin", nullptr, "DE"), "DE", {"Unter den Linden 1", "10115 Berlin"}},
      {"country in lower case is still the home country", billing("Hauptstr. 2", "10115", "Berlin", nullptr, "de"), "DE",
       {"Hauptstr. 2", "10115 Berlin"}},
      {"region follows the postal-first line", billing("A", "10115", "Berlin", "Brandenburg", "DE"), "DE",
       {"A", "10115 Berlin, Brandenburg"}},
      {"fr for a DE business: postal first and the preset's name", billing("1 rue X", "75001", "Paris", nullptr, "fr"),
       "DE", {"1 rue X", "75001 Paris", "France"}},
      {"DK has no preset: the code itself", billing("Vej 3", "1050", "København", nullptr, "DK"), "DE",
       {"Vej 3", "1050 København", "DK"}},
      {"US: city, region and postal code", billing("1 Main St", "62701", "Springfield", "IL", "US"), "DE",
       {"1 Main St", "Springfield, IL 62701", "United States"}},
      {"no region", billing("1 Main St", "62701", "Springfield", nullptr, "US"), "US", {"1 Main St", "Springfield, 62701"}},
      {"no city", billing("1 Main St", "62701", "", "IL", "US"), "US", {"1 Main St", "IL 62701"}},
      {"unknown country: city first, upper-cased", billing("Castle", "N1", "Cair Paravel", nullptr, "Narnia"), "DE",
       {"Castle", "Cair Paravel, N1", "NARNIA"}},
      {"the OTHER preset is not a country name", billing("X", "1", "Y", nullptr, "other"), "DE", {"X", "Y, 1", "OTHER"}},
      {"full Unicode upper-casing", billing("X", "1010", "Wien", nullptr, "österreich"), "DE",
       {"X", "Wien, 1010", "ÖSTERREICH"}},
      {"no country: the home country orders, no country line", billing("Hauptstr. 2", "10115", "Berlin", nullptr, nullptr),
       "DE", {"Hauptstr. 2", "10115 Berlin"}},
      {"the home country orders as stored, not upper-cased",
       billing("Hauptstr. 2", "10115", "Berlin", nullptr, nullptr), "de", {"Hauptstr. 2", "Berlin, 10115"}},
      {"no country and no home country", billing("1 Main St", "62701", "Springfield", "IL", "  "), std::nullopt,
       {"1 Main St", "Springfield, IL 62701"}},
      {"blank and non-text fields are absent, the rest trimmed",
       json{{"billing_line1", "  "}, {"billing_line2", " Suite 5 "}, {"billing_city", 7}, {"billing_postal_code", " 12 "}},
       std::nullopt, {"Suite 5", "12"}},
      {"nothing at all", json::object(), "DE", {}},
      {"not an object", json("x"), "DE", {}},
  };
  // EXPECT rather than ASSERT, so one failing row does not hide the rest; what tells which row it
  // was. The temporary view lives until the comparison is done.
  for (const auto& c : cases) EXPECT_EQ(address_lines(books::customer_view(c.record).billing, c.home), c.want) << c.what;
}

TEST(BusinessBlock, NameLegalNameAddressContactsAndIds) {
  const json business{
      {"name", "  Zivazudav Studio "},
      {"legal_name", "Zivazudav Studio GmbH"},
      {"email", "hello@zivazudav.example"},
      {"phone", " "},
      {"website", "zivazudav.example"},
      {"address_line1", "Torstr. 9"},
      {"address_line2", nullptr},
      {"city", "Berlin"},
      {"postal_code", "10119"},
      {"country", "DE"},
      {"tax_id", " DE123456789 "},
      {"tax_id_label", "  "},
      {"extra_ids", json::array({json{{"label", "HRB"}, {"value", "12345"}}, json{{"label", "EORI"}, {"value", " "}},
                                 json("junk"), json{{"label", " Steuer-Nr. "}, {"value", " 30/123 "}}})},
  };
  const Party block = business_block(books::business_view(business));
  EXPECT_FALSE(block.heading.has_value());
  EXPECT_EQ(block.name, "Zivazudav Studio");
  // business_block passes no home country for the business's own address, so "DE" both puts the
  // postal code first and is printed as "Germany".
  EXPECT_EQ(block.lines, (Lines{"Zivazudav Studio GmbH", "Torstr. 9", "10119 Berlin", "Germany"}));
  EXPECT_EQ(block.contact, (Lines{"hello@zivazudav.example", "zivazudav.example"}));
  // The blank tax_id_label falls back to "Tax ID". Two of the four extra ids remain: "EORI" has a
  // blank value and "junk" is not an object.
  EXPECT_EQ(block.ids, (Lines{"Tax ID: DE123456789", "HRB: 12345", "Steuer-Nr.: 30/123"}));

  // A legal name equal to the name is not repeated; a business's own tax-id label is used.
  const json same{{"name", "Acme"}, {"legal_name", " Acme "}, {"tax_id", "1"}, {"tax_id_label", " EIN "},
                  {"extra_ids", "not a list"}};
  EXPECT_EQ(business_block(books::business_view(same)).lines, Lines{});
  // An extra_ids value that is not an array adds nothing, so the tax id stands alone.
  EXPECT_EQ(business_block(books::business_view(same)).ids, Lines{"EIN: 1"});

  // Nothing readable: an empty block.
  EXPECT_EQ(business_block(books::business_view(json(nullptr))), Party{});
}

TEST(CustomerBlock, TranslatedHeadingAndTaxIdCompanyNotRepeated) {
  const core::LabelMap german = core::resolve_labels("de");
  const json customer{{"name", "Jana Novak"},  {"company", "Novak Design"},     {"email", "jana@novak.example"},
                      {"phone", "+49 30 1"},    {"website", "novak.example"},   {"tax_id", " DE999 "},
                      {"billing_line1", "Ring 1"}, {"billing_postal_code", "80331"}, {"billing_city", "München"},
                      {"billing_country", "de"}};
  // The website is not printed for a customer; the country is the business's own.
  const Party block = customer_block(books::customer_view(customer), german, "DE");
  EXPECT_EQ(block.heading, "Rechnung an");
  EXPECT_EQ(block.name, "Jana Novak");
  // The customer's "de" is upper-cased before it orders the line and is compared with "DE"
  // ignoring case, so the postal code leads and no country line follows.
  EXPECT_EQ(block.lines, (Lines{"Novak Design", "Ring 1", "80331 München"}));
  EXPECT_EQ(block.contact, (Lines{"jana@novak.example", "+49 30 1"}));
  // This label comes from the label map, unlike the fixed "Tax ID" that a business without its own
  // label gets.
  EXPECT_EQ(block.ids, (Lines{"USt-IdNr.: DE999"}));

  const json same{{"name", "Novak Design"}, {"company", "Novak Design"}};
  EXPECT_EQ(customer_block(books::customer_view(same), core::resolve_labels("en"), std::nullopt).lines, Lines{});
}

TEST(ShippingBlock, NoneWithoutLines) {
  const core::LabelMap english = core::resolve_labels("en");
  const auto billing_only = books::customer_view(json{{"shipping_line1", "  "}, {"billing_line1", "Ring 1"}});
  // The billing address is filled in, yet the result is empty: a blank shipping address does not
  // fall back to billing.
  EXPECT_FALSE(shipping_block(billing_only, english, "GB").has_value());
  const auto shipping = shipping_block(books::customer_view(json{{"shipping_line1", "Unit 4"},
                                                                 {"shipping_city", "Manchester"},
                                                                 {"shipping_postal_code", "M1 1AA"},
                                                                 {"shipping_country", "GB"}}),
                                       english, "DE");
  // Has to be an ASSERT, because the checks after it dereference shipping.
  ASSERT_TRUE(shipping.has_value());
  EXPECT_EQ(shipping->heading, "Ship To");
  // "GB" is not in the postal-first list, so the city leads; it differs from the home country
  // "DE", so its preset's name is printed.
  EXPECT_EQ(shipping->lines, (Lines{"Unit 4", "Manchester, M1 1AA", "United Kingdom"}));
}

}  // namespace
}  // namespace tally::pdf

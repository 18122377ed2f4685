// BusinessInput read from the `input` of create_business and update_business.
#include "tally/books/business_input.hpp"

#include <gtest/gtest.h>

namespace tally::books {

namespace {

using nlohmann::json;

// Pins down that reading a business input only carries values across: no trimming, upper-casing or
// range check happens at this stage. Those belong to check_input and the insert and update
// functions, which see the values later.
TEST(BusinessInput, KeepsValuesAsSent) {
  // The whole stored row goes back: id, created_at and archived_at are skipped.
  const json row = json::parse(R"({
    "id": 4, "created_at": "2024-01-01 10:00:00", "archived_at": null,
    "name": " Acme ", "legal_name": "", "currency": "eur", "locale": "de-DE",
    "extra_ids": [{"label": "KvK", "value": "123"}, 7, "x"],
    "payment_terms_days": -3, "quote_validity_days": 0, "price_mode": "sideways", "tax_rounding": "per_document"
  })");
  const auto r = deserialize_business_input(row);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->name, " Acme ");
  EXPECT_EQ(r->legal_name, std::optional<std::string>(""));
  // An absent member reads as nullopt, while the empty legal_name above stays a present, empty
  // string.
  EXPECT_EQ(r->email, std::nullopt);
  EXPECT_EQ(r->currency, "eur");
  EXPECT_EQ(r->extra_ids, (std::vector<json>{json::parse(R"({"label":"KvK","value":"123"})"), 7, "x"}));
  // Accepted here, though outside_range refuses -3 when the business is saved.
  EXPECT_EQ(r->payment_terms_days, -3);
  EXPECT_EQ(r->quote_validity_days, 0);
  EXPECT_EQ(r->price_mode, "sideways");
  EXPECT_EQ(r->tax_rounding, "per_document");

  // An array fills the members by position, name first.
  const auto one = deserialize_business_input(json::parse(R"(["Solo"])"));
  ASSERT_TRUE(one);
  EXPECT_EQ(one->name, "Solo");
  EXPECT_EQ(one->currency, "");

  EXPECT_EQ(extra_ids_from_value(json::parse("[]")).value(), std::vector<json>{});
  // Null is refused, not taken as an empty list.
  EXPECT_EQ(extra_ids_from_value(json(nullptr)).error(), "invalid type: null, expected a sequence");
}

}  // namespace
}  // namespace tally::books

// BusinessInput read from the `input` of create_business and update_business.
#include "tally/db/business_input.hpp"

#include <gtest/gtest.h>

namespace tally::db {
namespace {

using nlohmann::json;

// The compact JSON of a BusinessInput read from no members. It is compared as text, so the keys
// and their order count too: optional fields are null, while `name`, `currency` and `locale` are
// empty strings and `extra_ids` is an empty list.
const char* const kDefault =
    R"({"name":"","legal_name":null,"email":null,"phone":null,"website":null,"address_line1":null,)"
    R"("address_line2":null,"city":null,"region":null,"postal_code":null,"country":null,"tax_id_label":null,)"
    R"("tax_id":null,"extra_ids":[],"currency":"","locale":"","date_format":null,"payment_terms_days":null,)"
    R"("quote_validity_days":null,"price_mode":null,"tax_rounding":null,"logo_path":null,"payment_details":null,)"
    R"("default_notes":null,"default_terms":null,"default_footer":null})";

// Runs each argument object through business_input_arg and checks either the exact error text or
// that the result equals kDefault. A successful case must therefore leave every field at its
// default.
TEST(BusinessInput, ReadsTheInputArgument) {
  struct Case {
    const char* args;
    const char* error;  // nullptr when it reads
  };
  // A record may come as an object or as an array of values in field order, so `{}` and `[]` both
  // read as the defaults. The long array of valid values has 27 elements against 26 fields, which
  // is what gets it as far as the length check.
  const Case cases[] = {
      {R"({"input":{}})", nullptr},
      {R"({"input":[]})", nullptr},
      {R"({"input":{"name":null}})", "invalid args `input` for command `update_business`: invalid type: null, "
                                     "expected a string"},
      // "extra_ids" sorts before "name", "city" before "extra_ids".
      {R"({"input":{"extra_ids":null,"name":5}})", "invalid args `input` for command `update_business`: invalid "
                                                   "type: null, expected a sequence"},
      {R"({"input":{"city":5,"extra_ids":null}})", "invalid args `input` for command `update_business`: invalid "
                                                   "type: integer `5`, expected a string"},
      {R"({"input":{"payment_terms_days":"30"}})",
       R"(invalid args `input` for command `update_business`: invalid type: string "30", expected i64)"},
      {R"({"input":{"payment_terms_days":14.5}})", "invalid args `input` for command `update_business`: invalid "
                                                   "type: floating point `14.5`, expected i64"},
      {R"({"input":{"quote_validity_days":9223372036854775808}})",
       "invalid args `input` for command `update_business`: invalid value: integer `9223372036854775808`, "
       "expected i64"},
      {R"({"input":[null]})", "invalid args `input` for command `update_business`: invalid type: null, expected a "
                              "string"},
      {R"({"input":[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0]})",
       // The first element fails before the length is looked at.
       "invalid args `input` for command `update_business`: invalid type: integer `0`, expected a string"},
      {R"({"input":["",null,null,null,null,null,null,null,null,null,null,null,null,[],"","",null,null,null,)"
       R"(null,null,null,null,null,null,null,null]})",
       "invalid args `input` for command `update_business`: invalid length 27, expected fewer elements in array"},
      {R"({"input":"Acme"})", R"(invalid args `input` for command `update_business`: invalid type: string "Acme", )"
                              R"(expected struct BusinessInput)"},
      {R"({"business_id":1})", "invalid args `input` for command `update_business`: command update_business "
                               "missing required key input"},
  };
  for (const auto& c : cases) {
    const auto r = business_input_arg(json::parse(c.args), "update_business");
    if (c.error) {
      // ASSERT leaves the test at once, so error() is not asked of a result that holds a value.
      ASSERT_FALSE(r) << c.args;
      EXPECT_EQ(r.error(), c.error) << c.args;
    } else {
      ASSERT_TRUE(r) << c.args << ": " << r.error();
      EXPECT_EQ(to_compact_json(*r), kDefault) << c.args;
    }
  }
  // The same missing key under the other command shows that the name in the text comes from the
  // argument.
  EXPECT_EQ(business_input_arg(json::object(), "create_business").error(),
            "invalid args `input` for command `create_business`: command create_business missing required key input");
}

// Reading does not trim, change case or check ranges: the padded name, lower-case currency,
// negative payment terms and unknown price mode all come back as given.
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
  // An empty string stays distinct from an absent field: `legal_name` holds "" while `email`,
  // missing from the row, holds no value.
  EXPECT_EQ(r->legal_name, std::optional<std::string>(""));
  EXPECT_EQ(r->email, std::nullopt);
  EXPECT_EQ(r->currency, "eur");
  // The elements are kept as raw JSON, so a number or a bare string among the objects is accepted.
  EXPECT_EQ(r->extra_ids, (std::vector<json>{json::parse(R"({"label":"KvK","value":"123"})"), 7, "x"}));
  EXPECT_EQ(r->payment_terms_days, -3);
  EXPECT_EQ(r->quote_validity_days, 0);
  EXPECT_EQ(r->price_mode, "sideways");
  EXPECT_EQ(r->tax_rounding, "per_document");

  // A short array fills fields from the front: its single element becomes `name`, and the rest
  // keep their defaults.
  const auto one = deserialize_business_input(json::parse(R"(["Solo"])"));
  ASSERT_TRUE(one);
  EXPECT_EQ(one->name, "Solo");
  EXPECT_EQ(one->currency, "");

  // An empty list is a value, but null is refused, even though leaving `extra_ids` out of a record
  // gives an empty list.
  EXPECT_EQ(extra_ids_from_value(json::parse("[]")).value(), std::vector<json>{});
  EXPECT_EQ(extra_ids_from_value(json(nullptr)).error(), "invalid type: null, expected a sequence");
}

}  // namespace
}  // namespace tally::db

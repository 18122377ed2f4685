// PaymentInput and TaxInput read from command arguments, as their commands see them.
#include "tally/db/payment_input.hpp"
#include "tally/db/tax_input.hpp"

#include <gtest/gtest.h>

namespace tally::db {
namespace {

using nlohmann::json;

// `record` is the compact member-order text of the record read, or nullptr when `error` is due.
struct Case {
  const char* command;
  const char* args;
  const char* record;
  const char* error;
};

TEST(PaymentInput, ReadsTheInputArgument) {
  const Case cases[] = {
      {"add_payment", R"({"input":{"date":"2024-05-01","amount":1500}})",
       R"({"date":"2024-05-01","amount":1500,"method":null,"reference":null,"notes":null})", nullptr},
      {"add_payment", R"({"input":{}})", R"({"date":"","amount":0,"method":null,"reference":null,"notes":null})",
       nullptr},
      {"add_payment", R"({"input":[]})", R"({"date":"","amount":0,"method":null,"reference":null,"notes":null})",
       nullptr},
      {"add_payment", R"({"input":["2024-05-01",1500,"cash"]})",
       R"({"date":"2024-05-01","amount":1500,"method":"cash","reference":null,"notes":null})", nullptr},
      {"update_payment", R"({"input":{"date":"d","amount":-3,"method":"","reference":null,"notes":"n","id":9}})",
       R"({"date":"d","amount":-3,"method":"","reference":null,"notes":"n"})", nullptr},
      {"add_payment", R"({"input":{"amount":15.0}})", nullptr,
       "invalid args `input` for command `add_payment`: invalid type: floating point `15.0`, expected i64"},
      {"add_payment", R"({"input":{"amount":"1500"}})", nullptr,
       R"(invalid args `input` for command `add_payment`: invalid type: string "1500", expected i64)"},
      // "amount" sorts before "date".
      {"add_payment", R"({"input":{"amount":"x","date":5}})", nullptr,
       R"(invalid args `input` for command `add_payment`: invalid type: string "x", expected i64)"},
      {"add_payment", R"({"input":{"amount":null}})", nullptr,
       "invalid args `input` for command `add_payment`: invalid type: null, expected i64"},
      {"add_payment", R"({"input":{"amount":9223372036854775808}})", nullptr,
       "invalid args `input` for command `add_payment`: invalid value: integer `9223372036854775808`, expected "
       "i64"},
      {"update_payment", R"({"input":{"date":null}})", nullptr,
       "invalid args `input` for command `update_payment`: invalid type: null, expected a string"},
      {"add_payment", R"({"input":{"notes":5}})", nullptr,
       "invalid args `input` for command `add_payment`: invalid type: integer `5`, expected a string"},
      {"add_payment", R"({"input":["d",1,null,null,null,null]})", nullptr,
       "invalid args `input` for command `add_payment`: invalid length 6, expected fewer elements in array"},
      {"add_payment", R"({"input":null})", nullptr,
       "invalid args `input` for command `add_payment`: invalid type: null, expected struct PaymentInput"},
      {"add_payment", R"({"input":"x"})", nullptr,
       R"(invalid args `input` for command `add_payment`: invalid type: string "x", expected struct PaymentInput)"},
      {"add_payment", R"({"business_id":1,"document_id":2})", nullptr,
       "invalid args `input` for command `add_payment`: command add_payment missing required key input"},
  };
  for (const auto& c : cases) {
    const auto r = deserialize_payment_input(json::parse(c.args), c.command);
    if (c.record) {
      ASSERT_TRUE(r) << c.args << ": " << r.error();
      EXPECT_EQ(to_compact_json(*r), c.record) << c.args;
    } else {
      ASSERT_FALSE(r) << c.args;
      EXPECT_EQ(r.error(), c.error) << c.args;
    }
  }
}

TEST(TaxInput, ReadsTheInputArgument) {
  const Case cases[] = {
      {"save_tax", R"({"input":{"name":"VAT","rate":"20"}})",
       R"({"name":"VAT","rate":"20","compound":false,"is_default":false})", nullptr},
      {"save_tax", R"({"input":["GST","7.5",true]})", R"({"name":"GST","rate":"7.5","compound":true,"is_default":false})",
       nullptr},
      {"save_tax", R"({"input":{"rate":"-15","is_default":true,"Name":"x"}})",
       R"({"name":"","rate":"-15","compound":false,"is_default":true})", nullptr},
      {"save_tax", R"({"input":{"name":"VAT","rate":20}})", nullptr,
       "invalid args `input` for command `save_tax`: invalid type: integer `20`, expected a string"},
      {"save_tax", R"({"input":{"name":"VAT","rate":"20","is_default":null}})", nullptr,
       "invalid args `input` for command `save_tax`: invalid type: null, expected a boolean"},
      // "compound" sorts before "name".
      {"save_tax", R"({"input":{"name":1,"compound":0}})", nullptr,
       "invalid args `input` for command `save_tax`: invalid type: integer `0`, expected a boolean"},
      {"save_tax", R"({"input":["a","1",false,false,1]})", nullptr,
       "invalid args `input` for command `save_tax`: invalid length 5, expected fewer elements in array"},
      {"save_tax", R"({"input":true})", nullptr,
       "invalid args `input` for command `save_tax`: invalid type: boolean `true`, expected struct TaxInput"},
      {"save_tax", R"({"business_id":1})", nullptr,
       "invalid args `input` for command `save_tax`: command save_tax missing required key input"},
  };
  for (const auto& c : cases) {
    const auto r = deserialize_tax_input(json::parse(c.args), c.command);
    if (c.record) {
      ASSERT_TRUE(r) << c.args << ": " << r.error();
      EXPECT_EQ(to_compact_json(*r), c.record) << c.args;
    } else {
      ASSERT_FALSE(r) << c.args;
      EXPECT_EQ(r.error(), c.error) << c.args;
    }
  }
}

}  // namespace
}  // namespace tally::db

// The record arguments ("input") read from command arguments, as their commands see them.
#include <string_view>

#include <gtest/gtest.h>

#include "tally/app/args.hpp"
#include "tally/books/business_input.hpp"
#include "tally/books/document_input.hpp"
#include "tally/books/payment_input.hpp"
#include "tally/books/tax_input.hpp"

namespace tally::app {
namespace {

using nlohmann::json;
using records::to_compact_json;
using books::deserialize_document_input;

// What a command's ctx.arg<T>("input") reads.
template <class T>
[[nodiscard]] Read<T> input_arg(const json& args, std::string_view command) {
  // A missing `input` key and an `input` of null fail differently: the first gives "missing
  // required key input", the second a type error naming the expected struct. In the failures
  // tested here, `command` ends up in the error text, so each test has to pass the name its
  // expected message quotes.
  return read_arg<T>(args, command, "input");
}

// Adjacent raw literals join into one string without spaces or line breaks, so it can be compared
// directly with compact output. The members stand in the order they are written out: name,
// currency and locale default to empty strings, extra_ids to an empty array and the rest to null.
// A new, renamed or moved member has to be changed here too.
const char* const kDefault =
    R"({"name":"","legal_name":null,"email":null,"phone":null,"website":null,"address_line1":null,)"
    R"("address_line2":null,"city":null,"region":null,"postal_code":null,"country":null,"tax_id_label":null,)"
    R"("tax_id":null,"extra_ids":[],"currency":"","locale":"","date_format":null,"payment_terms_days":null,)"
    R"("quote_validity_days":null,"price_mode":null,"tax_rounding":null,"logo_path":null,"payment_details":null,)"
    R"("default_notes":null,"default_terms":null,"default_footer":null})";

// An object may leave out members and an array may stop early; what is absent takes its default,
// so `{}` and `[]` read the same. Which error is reported depends on the visiting order: array
// elements go by position, while object members go by sorted key, because nlohmann::json keeps
// object keys sorted and the order in the text is lost on parsing.
TEST(BusinessInput, ReadsTheInputArgument) {
  // Separate from the `Case` declared further down at namespace level. It needs no command, since
  // the loop passes `update_business` for each row, and no expected record, since the rows that
  // read all give `kDefault`.
  struct Case {
    // The whole argument object as JSON text, including the "input" key, so that a row can also
    // leave that key out.
    const char* args;
    const char* error;  // nullptr when it reads
  };
  // Numbers are not converted: "30" stays a string and 14.5 is not cut to 14. 9223372036854775808
  // is 2^63, one more than a signed 64-bit integer holds, so it is an invalid value and not an
  // invalid type. In the length case the first 26 elements match the 26 members in order, with
  // `[]` in 14th place for extra_ids, and the 27th is the one too many.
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
    // json::parse throws on malformed text, so a typing mistake in a row ends the test with an
    // exception and does not pass for a read error.
    const auto r = input_arg<books::BusinessInput>(json::parse(c.args), "update_business");
    if (c.error) {
      // Has to be an ASSERT, because the next line asks for the error, which is there only after a
      // failed read. It also ends the test, so the rows after a failing one are not run.
      ASSERT_FALSE(r) << c.args;
      EXPECT_EQ(r.error(), c.error) << c.args;
    } else {
      // The streamed message is evaluated only when the assertion fails, so `error()` is not
      // called on a successful read.
      ASSERT_TRUE(r) << c.args << ": " << r.error();
      // Comparing the serialized text checks every member at once, and tells a null from an empty
      // string. A row that reads to something other than the defaults would need its own expected
      // text.
      EXPECT_EQ(to_compact_json(*r), kDefault) << c.args;
    }
  }
  // Run with a second command name to show that both places where the message names the command
  // follow the argument.
  EXPECT_EQ(input_arg<books::BusinessInput>(json::object(), "create_business").error(),
            "invalid args `input` for command `create_business`: command create_business missing required key input");
}

struct Failure {
  // Just the value of `input`, not the whole argument object; the loop builds the object around
  // it.
  const char* json_text;
  // The reason alone, without the "invalid args" prefix, because the same text is checked against
  // two readers, one of which adds no prefix.
  const char* error;
};

// Reasons from nested values come through unchanged, with no line index or member path:
// `{"lines":[["7","Design"]]}` reports just the string "7" where an i64 was expected. Arrays are
// bounded at both levels: a 23rd element is too many for the document and a 9th for a line.
// Writing 7e0 does not make an integer either; it parses as floating point and is reported as
// `7.0`.
TEST(DocumentInput, ArgumentFailures) {
  // Each `input` value below, sent to save_document, fails with the text after the wrapping.
  const Failure cases[] = {
      {"null", "invalid type: null, expected struct DocumentInput"},
      {R"("x")", R"(invalid type: string "x", expected struct DocumentInput)"},
      {"[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0]", "invalid type: integer `0`, expected a string"},
      {R"(["",0,null,null,"",null,null,null,"",null,null,false,false,null,null,null,null,null,null,null,null,[],1])",
       "invalid length 23, expected fewer elements in array"},
      {R"(["invoice","7"])", R"(invalid type: string "7", expected i64)"},
      {R"({"kind":null})", "invalid type: null, expected a string"},
      {R"({"customer_id":7.0})", "invalid type: floating point `7.0`, expected i64"},
      {R"({"customer_id":7e0})", "invalid type: floating point `7.0`, expected i64"},
      {R"({"customer_id":9223372036854775808})", "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"customer_id":null})", "invalid type: null, expected i64"},
      {R"({"credit_for_id":"3"})", R"(invalid type: string "3", expected i64)"},
      {R"({"number":5})", "invalid type: integer `5`, expected a string"},
      {R"({"tax_exempt":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"tax_exempt":null})", "invalid type: null, expected a boolean"},
      {R"({"lines":null})", "invalid type: null, expected a sequence"},
      // "currency" sorts before "kind".
      {R"({"kind":1,"currency":2})", "invalid type: integer `2`, expected a string"},
      {R"({"price_mode":"Inclusive"})", "unknown variant `Inclusive`, expected `exclusive` or `inclusive`"},
      {R"({"price_mode":{"inclusive":1}})", "invalid type: integer `1`, expected unit"},
      {R"({"price_mode":{}})", "invalid value: map, expected map with a single key"},
      {R"({"price_mode":1})", "invalid type: integer `1`, expected string or map"},
      {R"({"tax_rounding":"per-document"})", "unknown variant `per-document`, expected `per_line` or `per_document`"},
      {R"({"discount":5})", "invalid type: integer `5`, expected struct Discount"},
      {R"({"discount":{"kind":"percent","value":10}})",
       "invalid type: integer `10`, expected a Decimal type representing a fixed-point number"},
      {R"({"discount":{"kind":"Percent","value":"10"}})", "unknown variant `Percent`, expected `percent` or `amount`"},
      // The first failing line ends the whole document.
      {R"({"lines":[{},null]})", "invalid type: null, expected struct LineDoc"},
      {R"({"lines":[["7","Design"]]})", R"(invalid type: string "7", expected i64)"},
      {R"({"lines":[{"quantity":2}]})", "invalid type: integer `2`, expected a string"},
      {R"({"lines":[{"unit_price":null}]})", "invalid type: null, expected a string"},
      {R"({"lines":[{"description":false}]})", "invalid type: boolean `false`, expected a string"},
      {R"({"lines":[{"item_id":1.5}]})", "invalid type: floating point `1.5`, expected i64"},
      {R"({"lines":[{"item_id":9223372036854775808}]})", "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"lines":[{"tax_ids":[1]}]})", "invalid type: integer `1`, expected a string"},
      {R"({"lines":[{"tax_ids":null}]})", "invalid type: null, expected a sequence"},
      {R"({"lines":[[null,"",null,"",null,"",null,[],0]]})", "invalid length 9, expected fewer elements in array"},
      {R"({"lines":[{"discount":{"kind":"percent"}}]})", "missing field `value`"},
  };
  for (const auto& c : cases) {
    // nlohmann::json turns a braced list into an object when each element is a pair starting with
    // a string. With the text "null" the key is still present and holds null, so that row tests
    // the type error and not the missing key. `business_id` is there to show that a neighbouring
    // key does not disturb the read.
    const json args = {{"business_id", 1}, {"input", json::parse(c.json_text)}};
    const auto r = input_arg<books::DocumentInput>(args, "save_document");
    ASSERT_FALSE(r) << c.json_text;
    // The prefix is made a std::string first because two C strings cannot be joined with `+`.
    EXPECT_EQ(r.error(), std::string("invalid args `input` for command `save_document`: ") + c.error)
        << c.json_text;
    // The value reader gives the same reason without the wrapping.
    EXPECT_EQ(deserialize_document_input(json::parse(c.json_text)).error(), c.error) << c.json_text;
  }
  EXPECT_EQ(input_arg<books::DocumentInput>(json::object(), "save_document").error(),
            "invalid args `input` for command `save_document`: command save_document missing required key input");
  // The key is present here, so the null reaches the struct reader and the message names the
  // struct, unlike the empty object above.
  EXPECT_EQ(input_arg<books::DocumentInput>(json::parse(R"({"input":null})"), "calc_document").error(),
            "invalid args `input` for command `calc_document`: invalid type: null, expected struct DocumentInput");
}

// `record` is the compact member-order text of the record read, or nullptr when `error` is due.
struct Case {
  // Kept per row because one table can mix commands, as the payment rows do with `add_payment` and
  // `update_payment`.
  const char* command;
  const char* args;
  const char* record;
  // The full message with its prefix, unlike `Failure::error`. Each row sets exactly one of
  // `record` and `error`; `record` is tested first, so an error given beside it would be ignored.
  const char* error;
};

// Taking the array by reference lets the compiler deduce N, so a table can grow without a count to
// update; a plain pointer would not match. The return type must stay void, because the ASSERT
// macros leave the function with a bare return. That return ends this helper and not the calling
// test, so statements added after a call would still run.
template <std::size_t N, class Reader>
void expect_reads(const Case (&cases)[N], Reader reader) {
  for (const auto& c : cases) {
    const auto r = reader(json::parse(c.args), c.command);
    if (c.record) {
      ASSERT_TRUE(r) << c.args << ": " << r.error();
      EXPECT_EQ(to_compact_json(*r), c.record) << c.args;
    } else {
      ASSERT_FALSE(r) << c.args;
      EXPECT_EQ(r.error(), c.error) << c.args;
    }
  }
}

// Reading checks types, not meaning: the date "d" and the amount -3 are accepted, and the unknown
// key "id" is dropped. An empty method stays "" and does not become null. The amount must be
// written as an integer, so 15.0 fails although it is whole. Three array elements fill date,
// amount and method and leave the last two null, while a sixth exceeds the five members.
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
  expect_reads(cases, input_arg<books::PaymentInput>);
}

// The rate travels as a string: "20" reads and comes out unchanged, the number 20 is refused, and
// "-15" passes because no range is applied. Keys are case-sensitive, so "Name" is ignored and name
// stays empty. Leaving out a boolean gives false, but an explicit null for it is an error.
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
  expect_reads(cases, input_arg<books::TaxInput>);
}

}  // namespace
}  // namespace tally::app

// The breakdown reader against the plain way of reading the same text: parse it into a JSON value
// and look the members up. Every case must come out the same, whichever path the reader takes.
#include <gtest/gtest.h>

#include "tax_breakdown_reader.hpp"
#include "tally/store/row.hpp"

namespace tally::books {
namespace {

// The reference the reader is held to. Parsing runs with exceptions off, so broken text yields a
// discarded value that is not an array, and it ends as none just like valid JSON of another kind.
// The text is made valid UTF-8 first, as the reader promises to do.
std::optional<std::vector<BreakdownEntry>> by_value(std::string_view text) {
  const auto value = nlohmann::json::parse(store::to_valid_utf8(text), nullptr, false);
  if (!value.is_array()) return std::nullopt;
  std::vector<BreakdownEntry> out;
  for (const auto& entry : value) {
    BreakdownEntry e;
    if (entry.is_object()) {
      auto text_member = [&](const char* key, const char* otherwise) {
        auto it = entry.find(key);
        return it != entry.end() && it->is_string() ? it->get<std::string>() : std::string(otherwise);
      };
      auto integer_member = [&](const char* key) -> std::int64_t {
        auto it = entry.find(key);
        if (it == entry.end()) return 0;
        // The library's is_number_integer is also true for unsigned values, so those are left to
        // the next check. There 9223372036854775807 is kept, while 9223372036854775808 is above
        // INT64_MAX and reads as 0. A number written 1.0 or 1e2 is a float and reads as 0 too.
        if (it->is_number_integer() && !it->is_number_unsigned()) return it->get<std::int64_t>();
        if (it->is_number_unsigned() && it->get<std::uint64_t>() <= INT64_MAX) return it->get<std::int64_t>();
        return 0;
      };
      e = {text_member("name", ""), text_member("rate", "0"), integer_member("base"), integer_member("amount")};
    }
    // Elements that are not objects still add an entry with the defaults, so positions and count
    // match the array.
    out.push_back(e);
  }
  return out;
}

TEST(BreakdownReader, ReadsWhatTheParsedValueHolds) {
  const std::string cases[] = {
      R"([])",
      R"( [ ] )",
      R"([{"tax_id":"1","name":"VAT","rate":"20","compound":false,"base":50000,"amount":10000}])",
      R"([{"name":"A","rate":"5","base":1,"amount":2},{"name":"B","rate":"10","base":-3,"amount":-4}])",
      R"([ {"name" : "Spaced" , "base" : 7 } ,
           {} ])",
      R"([{"name":"Dup","base":1,"base":2,"name":"Last"}])",
      R"([7, null, true, "x", {"name":3,"rate":null,"base":"1","amount":false}])",
      R"([{"name":"Esc\"aped\u00e9","rate":"2\/0"}])",
      R"([{"name":"Float","base":1.0,"amount":1e2}])",
      R"([{"name":"Big","base":9223372036854775807,"amount":9223372036854775808}])",
      R"([{"name":"Small","base":-9223372036854775808,"amount":-9223372036854775809}])",
      R"([{"name":{"nested":"no"},"rate":["1"],"base":{"x":1},"amount":3}])",
      R"([[{"name":"Inner"}], {"name":"Outer","amount":1}])",
      R"([{"name":"Lead","base":01}])",
      R"([{"name":"Trailing"}] x)",
      R"([{"name":"Open")",
      R"([{"name":"Comma",}])",
      R"({"name":"Object"})",
      R"("text")",
      "",
      "[{\"name\":\"Bad\xff UTF-8\",\"base\":1}]",
      "[{\"name\":\"Tab\there\"}]",
  };
  // One reader serves all the cases, so anything left over from a failed or longer text would show
  // up in the next one.
  BreakdownReader reader;
  for (const auto& text : cases) {
    const auto want = by_value(text);
    const auto got = reader.read(text);
    // Must stop the test on a mismatch, because the comparison below dereferences the wanted
    // value.
    ASSERT_EQ(got.has_value(), want.has_value()) << text;
    if (got) {
      EXPECT_EQ(std::vector<BreakdownEntry>(got->begin(), got->end()), *want) << text;
    }
  }
}

}  // namespace
}  // namespace tally::books

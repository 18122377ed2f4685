// Command-argument readers: missing keys, null optionals, wrapped failures, bytes payloads.
#include "tally/app/args.hpp"

#include <gtest/gtest.h>

namespace tally::app {
namespace {

using nlohmann::json;

TEST(Args, ReadsRequiredAndOptionalArguments) {
  const json args = json::parse(R"({"business_id":5,"id":null,"from":"2024-01-01","to":"","flag":true,"v":[1]})");
  // value() throws when the read failed, so a refused argument fails the test instead of comparing
  // garbage.
  EXPECT_EQ(read_arg<std::int64_t>(args, "list_payments", "business_id").value(), 5);
  // For an optional argument a null and an absent key, as on the next line, both read as nullopt.
  EXPECT_EQ(read_opt_arg<std::int64_t>(args, "save_tax", "id").value(), std::nullopt);
  EXPECT_EQ(read_opt_arg<std::int64_t>(args, "list_payments", "customer_id").value(), std::nullopt);
  EXPECT_EQ(read_opt_arg<std::string>(args, "list_payments", "from").value(), "2024-01-01");
  EXPECT_EQ(read_opt_arg<std::string>(args, "list_payments", "to").value(), "");  // present, empty
  EXPECT_EQ(read_arg<bool>(args, "set_recurring_active", "flag").value(), true);
  EXPECT_EQ(read_arg<json>(args, "set_setting", "id").value(), json(nullptr));  // null kept
  EXPECT_EQ(command_arg_raw_json(args, "set_setting", "v").value(), json::parse("[1]"));
}

// Compares whole texts, because callers pass them on unchanged. The cases pin that a required
// argument refuses null, that 5.0 is not taken as an integer though its value is whole, and that
// keys match by case.
TEST(Args, FailuresAreTheCommandsErrorText) {
  struct Case {
    const char* args;
    const char* error;
  };
  const Case cases[] = {
      {R"({})", "invalid args `business_id` for command `list_payments`: command list_payments missing required "
                "key business_id"},
      {R"({"business_id":"5"})",
       R"(invalid args `business_id` for command `list_payments`: invalid type: string "5", expected i64)"},
      {R"({"business_id":null})",
       "invalid args `business_id` for command `list_payments`: invalid type: null, expected i64"},
      {R"({"business_id":5.0})",
       "invalid args `business_id` for command `list_payments`: invalid type: floating point `5.0`, expected i64"},
      {R"({"Business_id":5})", "invalid args `business_id` for command `list_payments`: command list_payments "
                               "missing required key business_id"},
      // Arguments that are not an object have no keys.
      {R"([5])", "invalid args `business_id` for command `list_payments`: command list_payments missing required "
                 "key business_id"},
      {R"(null)", "invalid args `business_id` for command `list_payments`: command list_payments missing required "
                  "key business_id"},
  };
  for (const auto& c : cases) {
    const auto r = command_arg_i64(json::parse(c.args), "list_payments", "business_id");
    // Stops before error() is called on a result that holds a value, which would be undefined
    // behaviour.
    ASSERT_FALSE(r) << c.args;
    EXPECT_EQ(r.error(), c.error) << c.args;
  }
  // An optional reader forgives only absence and null: a present value of the wrong type still
  // fails, and "7" is not converted to 7.
  EXPECT_EQ(read_opt_arg<std::int64_t>(json::parse(R"({"id":"7"})"), "save_tax", "id").error(),
            R"(invalid args `id` for command `save_tax`: invalid type: string "7", expected i64)");
  // Numbers do not stand in for booleans, so 1 is refused and not read as true.
  EXPECT_EQ(command_arg_opt_bool(json::parse(R"({"include_archived":1})"), "list_taxes", "include_archived").error(),
            "invalid args `include_archived` for command `list_taxes`: invalid type: integer `1`, expected a boolean");
  // The raw reader takes whatever JSON the key holds, yet the key itself must be there.
  EXPECT_EQ(command_arg_raw_json(json::object(), "set_setting", "value").error(),
            "invalid args `value` for command `set_setting`: command set_setting missing required key value");
}

// A binary value is not an object, so find_arg alone would make it look like a missing key. The
// expected text shows that the readers tell the two apart.
TEST(Args, BytesPayloadFailsEveryRead) {
  const json bytes = json::binary({0x7b, 0x7d});
  const char* want =
      "invalid args `business_id` for command `list_taxes`: command list_taxes expected a value for key "
      "business_id but the IPC call used a bytes payload";
  EXPECT_EQ(command_arg_i64(bytes, "list_taxes", "business_id").error(), want);
  // The optional reader fails here too: nullopt would pass the unreadable payload off as an
  // argument left out.
  EXPECT_EQ(read_opt_arg<std::int64_t>(bytes, "list_taxes", "business_id").error(), want);
}

}  // namespace
}  // namespace tally::app

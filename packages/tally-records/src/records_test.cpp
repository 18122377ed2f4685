// The reading engine: value descriptions, kind readers, the two record forms, the writer.
#include "tally/records/records.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace tally::records {

namespace {

using nlohmann::json;

// These descriptions are the "found" half of the refusal messages that later tests expect, so a
// change of wording here shows up there too. Sequences and maps are described by kind alone,
// whatever they hold.
TEST(Records, DescribesFoundValues) {
  struct Case {
    const char* json_text;
    const char* description;
  };
  const Case cases[] = {
      {"null", "null"},
      {"true", "boolean `true`"},
      {"false", "boolean `false`"},
      {"5", "integer `5`"},
      {"-5", "integer `-5`"},
      {"18446744073709551615", "integer `18446744073709551615`"},
      {"7.5", "floating point `7.5`"},
      {"7.0", "floating point `7.0`"},
      {"7e0", "floating point `7.0`"},
      {"0.1", "floating point `0.1`"},
      {"1e20", "floating point `100000000000000000000.0`"},
      {"-0.5", "floating point `-0.5`"},
      // Beyond both 64-bit ranges a whole number is a floating-point number.
      {"18446744073709551616", "floating point `18446744073709552000.0`"},
      {R"("x")", R"(string "x")"},
      {R"("a\"b\\c\nd\re\tf\u001bg\u0000")", R"(string "a\"b\\c\nd\re\tf\u{1b}g\u{0}")"},
      {R"("/é€")", "string \"/é€\""},
      {"[]", "sequence"},
      {"[1,2]", "sequence"},
      {"{}", "map"},
  };
  for (const auto& c : cases) EXPECT_EQ(describe_value(json::parse(c.json_text)), c.description) << c.json_text;
}

// The record reader meets keys in this order, which decides the member whose error is reported
// first. Bytes compare as unsigned, so "Z" (0x5A) comes before "a" (0x61), and "é", whose first
// byte is 0xC3, comes last.
TEST(Records, ParsedObjectsKeepTheLastDuplicateAndSortKeysByByte) {
  const json v = json::parse(R"({"name":"A","b":1,"name":"B","Z":0,"é":2,"a":3})");
  EXPECT_EQ(v.at("name"), "B");
  std::vector<std::string> keys;
  for (const auto& [key, value] : v.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"Z", "a", "b", "name", "é"}));
}

TEST(Records, IntegerKind) {
  struct Case {
    const char* json_text;
    std::int64_t value;
    const char* error;  // nullptr when the value reads
  };
  // "invalid value" means an integer outside the range, "invalid type" a value of another kind.
  // 9223372036854775808 still fits the parser's unsigned 64-bit integer, so it is refused by
  // value. -9223372036854775809 fits no 64-bit integer, arrives as a float and is refused by type.
  // A whole float such as 7.0 is not converted.
  const Case cases[] = {
      {"0", 0, nullptr},
      {"-1", -1, nullptr},
      {"9223372036854775807", INT64_MAX, nullptr},
      {"-9223372036854775808", INT64_MIN, nullptr},
      {"9223372036854775808", 0, "invalid value: integer `9223372036854775808`, expected i64"},
      {"18446744073709551615", 0, "invalid value: integer `18446744073709551615`, expected i64"},
      {"-9223372036854775809", 0, "invalid type: floating point `-9223372036854776000.0`, expected i64"},
      {"7.0", 0, "invalid type: floating point `7.0`, expected i64"},
      {"7e0", 0, "invalid type: floating point `7.0`, expected i64"},
      {"7.5", 0, "invalid type: floating point `7.5`, expected i64"},
      {"null", 0, "invalid type: null, expected i64"},
      {R"("5")", 0, R"(invalid type: string "5", expected i64)"},
      {"true", 0, "invalid type: boolean `true`, expected i64"},
      {"[]", 0, "invalid type: sequence, expected i64"},
      {"{}", 0, "invalid type: map, expected i64"},
  };
  for (const auto& c : cases) {
    const auto r = Kind<std::int64_t>::read(json::parse(c.json_text));
    if (c.error) {
      // ASSERT rather than EXPECT, because the next line may read the error only from a result
      // that holds one. A failure here ends the test, so later rows do not run.
      ASSERT_FALSE(r) << c.json_text;
      EXPECT_EQ(r.error(), c.error) << c.json_text;
    } else {
      // The streamed r.error() is evaluated only when the assertion fails, that is, when there is
      // an error to read.
      ASSERT_TRUE(r) << c.json_text << ": " << r.error();
      EXPECT_EQ(*r, c.value) << c.json_text;
    }
  }
}

TEST(Records, ScalarKindsRefuseOtherKinds) {
  struct Case {
    const char* json_text;
    const char* error;
  };
  EXPECT_EQ(Kind<std::string>::read(json::parse(R"("")")).value(), "");
  // Text is taken as it stands: the blanks around the 2 are kept.
  EXPECT_EQ(Kind<std::string>::read(json::parse(R"(" 2 ")")).value(), " 2 ");
  EXPECT_EQ(Kind<std::string>::read(json(nullptr)).error(), "invalid type: null, expected a string");
  EXPECT_EQ(Kind<std::string>::read(json(20)).error(), "invalid type: integer `20`, expected a string");
  EXPECT_EQ(Kind<bool>::read(json(true)).value(), true);
  EXPECT_EQ(Kind<bool>::read(json(1)).error(), "invalid type: integer `1`, expected a boolean");
  EXPECT_EQ(Kind<bool>::read(json("true")).error(), R"(invalid type: string "true", expected a boolean)");
  EXPECT_EQ(Kind<bool>::read(json(nullptr)).error(), "invalid type: null, expected a boolean");
  // The one widening among these kinds: an integer reads as a double. The reverse is refused, as
  // 7.0 for an i64 shows.
  EXPECT_EQ(Kind<double>::read(json(11)).value(), 11.0);
  EXPECT_EQ(Kind<double>::read(json("11")).error(), R"(invalid type: string "11", expected f64)");
  // Null becomes the empty optional. Any other value goes to the inner kind, so the message below
  // names i64 and says nothing of an optional.
  EXPECT_EQ(Kind<std::optional<std::string>>::read(json(nullptr)).value(), std::nullopt);
  EXPECT_EQ(Kind<std::optional<std::int64_t>>::read(json(7.0)).error(),
            "invalid type: floating point `7.0`, expected i64");
  EXPECT_EQ(Kind<json>::read(json(nullptr)).value(), json(nullptr));
}

// The kind is checked before the range, and the message names the target type: 65536 is an integer
// but too large for u16, whereas 587.0 is refused as a float although 587 would fit.
TEST(Records, NarrowAndUnsignedIntegerKinds) {
  EXPECT_EQ(Kind<std::uint16_t>::read(json(65535)).value(), 65535);
  EXPECT_EQ(Kind<std::uint16_t>::read(json(0)).value(), 0);
  EXPECT_EQ(Kind<std::uint16_t>::read(json(65536)).error(), "invalid value: integer `65536`, expected u16");
  EXPECT_EQ(Kind<std::uint16_t>::read(json(-1)).error(), "invalid value: integer `-1`, expected u16");
  EXPECT_EQ(Kind<std::uint16_t>::read(json::parse("587.0")).error(),
            "invalid type: floating point `587.0`, expected u16");
  EXPECT_EQ(Kind<std::uint16_t>::read(json("587")).error(), R"(invalid type: string "587", expected u16)");
  // This value lies above the signed 64-bit range, so it reads only if the reader handles the
  // parser's unsigned integers without passing them through a signed one.
  EXPECT_EQ(Kind<std::uint64_t>::read(json::parse("18446744073709551615")).value(), UINT64_MAX);
  EXPECT_EQ(Kind<std::uint64_t>::read(json(-3)).error(), "invalid value: integer `-3`, expected u64");
  // The LL suffix keeps the literals 64 bits wide, so the values one past either end of the i32
  // range reach the reader unchanged.
  EXPECT_EQ(Kind<std::int32_t>::read(json(-2147483648LL)).value(), INT32_MIN);
  EXPECT_EQ(Kind<std::int32_t>::read(json(2147483648LL)).error(), "invalid value: integer `2147483648`, expected i32");
  EXPECT_EQ(Kind<std::int32_t>::read(json(-2147483649LL)).error(), "invalid value: integer `-2147483649`, expected i32");
}

TEST(Records, ListAndMapKinds) {
  using Texts = std::vector<std::string>;
  // Order and duplicates survive. One bad element refuses the whole list with that element's own
  // message, which carries no index; null is not taken for an empty list.
  EXPECT_EQ(Kind<Texts>::read(json::parse(R"(["1","1","9"])")).value(), (Texts{"1", "1", "9"}));
  EXPECT_EQ(Kind<Texts>::read(json::parse("[]")).value(), Texts{});
  EXPECT_EQ(Kind<Texts>::read(json::parse(R"(["1",null])")).error(), "invalid type: null, expected a string");
  EXPECT_EQ(Kind<Texts>::read(json(nullptr)).error(), "invalid type: null, expected a sequence");
  EXPECT_EQ(Kind<Texts>::read(json::parse("{}")).error(), "invalid type: map, expected a sequence");

  using Labels = std::map<std::string, std::string>;
  EXPECT_EQ(Kind<Labels>::read(json::parse(R"({"quote":"Q","invoice":"Tax Invoice"})")).value(),
            (Labels{{"invoice", "Tax Invoice"}, {"quote", "Q"}}));
  // A map fails the same way: the message describes the value 5 but does not name the key "quote".
  EXPECT_EQ(Kind<Labels>::read(json::parse(R"({"invoice":"Tax Invoice","quote":5})")).error(),
            "invalid type: integer `5`, expected a string");
  EXPECT_EQ(Kind<Labels>::read(json::parse("[]")).error(), "invalid type: sequence, expected a map");
}

// Three names here and two in Side, because the message for an unknown name is worded differently:
// "expected `left` or `right`" for two, "expected one of ..." for three.
enum class Colour { red, green, light_blue };
enum class Side { left, right };

}  // namespace

// A specialization must stand in a namespace that encloses the template, so the unnamed namespace
// is closed before these two and reopened after them.
template <>
struct EnumTraits<Colour> {
  // The position in the array is the enumerator's value: "green" is at index 1, as Colour::green
  // is 1. Reordering either side alone would make names read as the wrong enumerators.
  static constexpr std::array<std::string_view, 3> names{"red", "green", "light_blue"};
};
template <>
struct EnumTraits<Side> {
  static constexpr std::array<std::string_view, 2> names{"left", "right"};
};

namespace {

TEST(Records, EnumerationKind) {
  struct Case {
    const char* json_text;
    const char* error;  // nullptr: reads as Side::right
  };
  // A name may come as a string or as a map with exactly one key whose value is null. The name is
  // checked before the value: {"up":1} is refused for `up`, and only a known name, as in
  // {"right":1}, gets as far as the complaint about the 1. Case matters, so `Right` is unknown.
  const Case cases[] = {
      {R"("right")", nullptr},
      {R"({"right":null})", nullptr},
      {R"("Right")", "unknown variant `Right`, expected `left` or `right`"},
      {R"({"up":null})", "unknown variant `up`, expected `left` or `right`"},
      {R"({"up":1})", "unknown variant `up`, expected `left` or `right`"},
      {R"({"right":1})", "invalid type: integer `1`, expected unit"},
      {R"({})", "invalid value: map, expected map with a single key"},
      {R"({"left":null,"right":null})", "invalid value: map, expected map with a single key"},
      {"1", "invalid type: integer `1`, expected string or map"},
      {"null", "invalid type: null, expected string or map"},
      {R"(["right"])", "invalid type: sequence, expected string or map"},
  };
  for (const auto& c : cases) {
    const auto r = Kind<Side>::read(json::parse(c.json_text));
    if (c.error) {
      ASSERT_FALSE(r) << c.json_text;
      EXPECT_EQ(r.error(), c.error) << c.json_text;
    } else {
      ASSERT_TRUE(r) << c.json_text << ": " << r.error();
      EXPECT_EQ(*r, Side::right);
    }
  }
  EXPECT_EQ(Kind<Colour>::read(json("pink")).error(),
            "unknown variant `pink`, expected one of `red`, `green`, `light_blue`");
  EXPECT_EQ(Kind<Colour>::read(json("light_blue")).value(), Colour::light_blue);
  // The opposite direction, from enumerator to name, using the same table.
  EXPECT_EQ(enum_text(Colour::green), "green");
}

// A record that uses every kind, with one required member in the middle and non-trivial
// defaults, as ThemeConfig-like records do.
struct Probe {
  std::string title = "untitled";
  std::int64_t count = 3;
  // The initializer does not make this member optional in the input: the `required` flag in
  // fields() decides that, and an object without "side" is refused.
  Side side = Side::left;
  std::optional<Colour> colour;
  double size = 10.0;
  std::vector<std::string> tags;
  std::map<std::string, std::string> labels;

  static constexpr std::string_view record_name = "Probe";
  // The order of this tuple is the contract for the array form, for the order in which missing
  // members are reported and for the order of writing. In ["t", 1, "left"] the elements go to
  // title, count and side by position. Moving an entry therefore changes which arrays can be read.
  static constexpr auto fields() {
    return std::tuple{field("title", &Probe::title), field("count", &Probe::count),
                      field("side", &Probe::side, required), field("colour", &Probe::colour),
                      field("size", &Probe::size),     field("tags", &Probe::tags),
                      field("labels", &Probe::labels)};
  }
  // Compares every member, which lets the tests check defaults and the round trip with one
  // comparison.
  bool operator==(const Probe&) const = default;
};

TEST(Records, ObjectAndArrayForms) {
  struct Case {
    const char* json_text;
    const char* error;  // nullptr when it reads
  };
  // An array may stop after the last required member. "side" is third, so three elements suffice
  // and two are too few, though the message gives the full count of 7. Elements are read before a
  // short length is refused as well: ["t", "1"] reports the string, not the length 2.
  const Case cases[] = {
      {R"({"side":"left"})", nullptr},
      {R"({"side":"left","Title":5,"extra":[1,{}]})", nullptr},  // other keys skipped unread
      {R"({})", "missing field `side`"},
      // A present member that fails is reported before an absent required one.
      {R"({"count":"x"})", R"(invalid type: string "x", expected i64)"},
      // Keys are visited in ascending byte order: "count" before "title".
      {R"({"title":1,"count":"x","side":"left"})", R"(invalid type: string "x", expected i64)"},
      {R"(["t", 1, "left"])", nullptr},
      {R"([])", "invalid length 0, expected struct Probe with 7 elements"},
      {R"(["t", 1])", "invalid length 2, expected struct Probe with 7 elements"},
      {R"(["t", "1"])", R"(invalid type: string "1", expected i64)"},
      {R"(["t",1,"left",null,1,[],{},8])", "invalid length 8, expected fewer elements in array"},
      // The elements are read before the length is refused.
      {R"(["t",1,"left",null,1,[],{"a":1},8])", "invalid type: integer `1`, expected a string"},
      {"null", "invalid type: null, expected struct Probe"},
      {R"("x")", R"(invalid type: string "x", expected struct Probe)"},
      {"7", "invalid type: integer `7`, expected struct Probe"},
  };
  for (const auto& c : cases) {
    const auto r = read_record<Probe>(json::parse(c.json_text));
    if (c.error) {
      ASSERT_FALSE(r) << c.json_text;
      EXPECT_EQ(r.error(), c.error) << c.json_text;
    } else {
      // EXPECT is enough here, since nothing after it uses the value.
      EXPECT_TRUE(r) << c.json_text << ": " << r.error();
    }
  }
  // Absent members keep their declared defaults.
  Probe want;
  want.side = Side::right;
  EXPECT_EQ(read_record<Probe>(json::parse(R"({"side":"right"})")).value(), want);
  want.title = "t";
  want.count = -4;
  // The array ends at "side", so colour and the members after it keep their defaults. The map
  // spelling of an enumerator works inside an array too.
  EXPECT_EQ(read_record<Probe>(json::parse(R"(["t", -4, {"right":null}])")).value(), want);
}

// Required members around an optional one, and an array form that must be complete.
struct Mail {
  std::string to;
  std::optional<std::string> cc;
  std::string subject;
  static constexpr std::string_view record_name = "Mail";
  static constexpr auto fields() {
    // "cc" may be left out of an object, but in an array it needs a placeholder, because the
    // required "subject" comes after it: ["a", null, "s"] reads and ["a", null] does not.
    return std::tuple{field("to", &Mail::to, required), field("cc", &Mail::cc),
                      field("subject", &Mail::subject, required)};
  }
};
struct Period {
  std::string from;
  std::optional<std::string> currency;
  static constexpr std::string_view record_name = "Period";
  static constexpr auto fields() {
    // `required_in_array` binds the array form alone: {"from":"x"} reads without a currency, while
    // ["a"] is refused and ["a", null] accepted.
    return std::tuple{field("from", &Period::from, required), field("currency", &Period::currency, required_in_array)};
  }
};

TEST(Records, PresenceRules) {
  struct Case {
    const char* json_text;
    const char* mail_error;    // nullptr when it reads as a Mail
    const char* period_error;  // nullptr when it reads as a Period
  };
  // Each text is read as both records, so keys that belong to one are unknown to the other and
  // skipped. The same array can be too short for Mail and complete for Period.
  const Case cases[] = {
      {R"({"to":"a","subject":"s","from":"x"})", nullptr, nullptr},
      {R"({"cc":null})", "missing field `to`", "missing field `from`"},
      // Missing members are named in member order, whatever the key order.
      {R"({"zzz":1})", "missing field `to`", "missing field `from`"},
      {R"({"to":"a","from":"x"})", "missing field `subject`", nullptr},
      {R"(["a", null])", "invalid length 2, expected struct Mail with 3 elements", nullptr},
      {R"(["a"])", "invalid length 1, expected struct Mail with 3 elements",
       "invalid length 1, expected struct Period with 2 elements"},
      {R"(["a", null, "s"])", nullptr, "invalid length 3, expected fewer elements in array"},
  };
  for (const auto& c : cases) {
    const json v = json::parse(c.json_text);
    const auto mail = read_record<Mail>(v);
    const auto period = read_record<Period>(v);
    // Both sides fall back to the same text when there is no error, so one comparison covers
    // reading and refusing, and error() is never called on a result that holds a value.
    EXPECT_EQ(mail ? std::string() : mail.error(), c.mail_error ? c.mail_error : "") << c.json_text;
    EXPECT_EQ(period ? std::string() : period.error(), c.period_error ? c.period_error : "") << c.json_text;
  }
}

TEST(Records, WritesCompactMemberOrder) {
  // The initializers must follow the declaration order; side is left out and keeps its default,
  // yet is still written. The labels are given as b, a but come out as a, b, because std::map
  // sorts them. A hex escape takes in every hex digit that follows, so in the title each one is
  // followed by a backslash or the closing of the run.
  Probe p{.title = "a\"\\/é\x01\x1f\b\f\n\r\t", .count = -2, .colour = Colour::light_blue, .size = 11.5,
          .tags = {"x", ""}, .labels = {{"b", "2"}, {"a", "1"}}};
  const std::string text = to_compact_json(p);
  EXPECT_EQ(text,
            R"({"title":"a\"\\/é\u0001\u001f\b\f\n\r\t","count":-2,"side":"left","colour":"light_blue",)"
            R"("size":11.5,"tags":["x",""],"labels":{"a":"1","b":"2"}})");
  // The written text must read back to an equal record, so writer and reader have to change
  // together.
  EXPECT_EQ(read_record<Probe>(json::parse(text)).value(), p);
}

TEST(Records, WritesFloatsShortest) {
  struct Case {
    double value;
    const char* text;
  };
  // Whole values keep ".0" and so parse back as floats, not integers. 1e15 is written out in full
  // and 1e16 with an exponent; on the small side 0.0001 is still plain and 1.5e-7 is not. JSON has
  // no infinity, so it becomes null.
  const Case cases[] = {{10.0, "10.0"},      {16, "16.0"},     {11.5, "11.5"},  {0.1, "0.1"},
                        {-2.25, "-2.25"},    {0, "0.0"},       {1e20, "1e20"},  {1.5e-7, "1.5e-7"},
                        {1e16, "1e16"},      {1e15, "1000000000000000.0"},      {0.0001, "0.0001"},
                        {std::numeric_limits<double>::infinity(), "null"}};
  for (const auto& c : cases) {
    std::string out;
    write_json_float(out, c.value);
    EXPECT_EQ(out, c.text) << c.value;
    // Infinity was written as null, which cannot be read back as a double. For the others the
    // comparison is exact, with no tolerance: the shortest text must still identify the same
    // double.
    if (std::isfinite(c.value)) {
      EXPECT_EQ(json::parse(out).get<double>(), c.value) << out;
    }
  }
}

}  // namespace
}  // namespace tally::records

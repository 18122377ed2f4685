// Row objects: value conversion, JSON columns, key order, duplicate names, invalid UTF-8.
#include "tally/store/row.hpp"

#include <sqlite3.h>

#include "db_test_support.hpp"

namespace tally::store {
namespace {

using testing::rows;

// Runs small SELECT statements against a database and checks the JSON built from their rows. Most
// tests go through one(), which takes a statement's first row as an object. The written-rows test
// drives the reader itself, stepping a statement, capturing its values and then comparing the
// directly written text with the dump of the built objects. The last test calls the typed column
// readers on a statement already stepped to its row.
class RowTest : public ::testing::Test {
protected:
  testing::TempDir dir;
  // Must stay below dir: its initializer uses dir, and members are destroyed in reverse order, so
  // the connection goes before the directory object.
  Connection conn = testing::open_app_db(dir.path() / "t.db");

  // at(0) throws on an empty result, so a statement without rows fails the test; rows after the
  // first are ignored.
  nlohmann::json one(std::string_view sql) { return rows(conn, sql).at(0); }
};

TEST_F(RowTest, JsonColumnsAreChosenByNameOnly) {
  struct Case {
    const char* sql;
    nlohmann::json want;
  };
  // The same text '[1,2]' stays a string under notes and becomes an array under tax_ids. Text that
  // does not parse is kept as a string, and of a repeated key in an object the later value stays.
  const Case cases[] = {
      {"SELECT '[1,2]' AS notes", "[1,2]"},
      {"SELECT '[1,2]' AS tax_ids", nlohmann::json::array({1, 2})},
      {"SELECT '[\"1\"]' AS extra_ids", nlohmann::json::array({"1"})},
      {"SELECT 'not json' AS tax_ids", "not json"},
      {"SELECT '42' AS template", 42},
      {"SELECT '{\"a\":1}' AS taxes_json", nlohmann::json{{"a", 1}}},
      {"SELECT NULL AS breakdown_json", nullptr},
      {"SELECT '{\"a\":1,\"a\":2}' AS x_json", nlohmann::json{{"a", 2}}},
      {"SELECT '[1]' AS json", "[1]"},       // "json" does not end in "_json"
      {"SELECT '[1]' AS templates", "[1]"},  // not exactly "template"
  };
  for (const auto& c : cases) {
    const auto row = one(c.sql);
    ASSERT_EQ(row.size(), 1u) << c.sql;
    EXPECT_EQ(row.begin().value(), c.want) << c.sql;
  }
}

TEST_F(RowTest, ValuesFollowTheStorageClass) {
  // 9e999 overflows a double to infinity, which JSON cannot express, so both infinities are
  // expected as null, as is the blob.
  const auto row = one(
      "SELECT 7 AS i, -9223372036854775808 AS min, 1.5 AS r, 9e999 AS inf, -9e999 AS ninf, "
      "x'00ff' AS b, NULL AS n, 'text' AS t");
  EXPECT_EQ(row["i"], 7);
  EXPECT_EQ(row["min"].get<std::int64_t>(), INT64_MIN);
  EXPECT_EQ(row["r"], 1.5);
  EXPECT_TRUE(row["inf"].is_null());
  EXPECT_TRUE(row["ninf"].is_null());
  EXPECT_TRUE(row["b"].is_null());
  EXPECT_TRUE(row["n"].is_null());
  EXPECT_EQ(row["t"], "text");
}

TEST_F(RowTest, KeysAreInByteOrderAndALaterColumnWins) {
  // Uppercase N (0x4E) sorts before lowercase n (0x6E), and tax_id before the longer tax_id_label
  // it begins. The second name column replaces 2 with 5, while Name is a key of its own.
  const auto row = one("SELECT 1 AS tax_id_label, 2 AS name, 3 AS tax_id, 4 AS Name, 5 AS name");
  EXPECT_EQ(row.dump(), R"({"Name":4,"name":5,"tax_id":3,"tax_id_label":1})");

  ASSERT_TRUE(conn.execute_batch(
      "CREATE TABLE a(id INTEGER PRIMARY KEY); CREATE TABLE b(id INTEGER PRIMARY KEY, a_id);"
      "INSERT INTO a VALUES (1); INSERT INTO b VALUES (2, 1);"));
  // Both result columns are called id, so a.id = 1 gives way to b.id = 2.
  EXPECT_EQ(one("SELECT a.id, b.id FROM a JOIN b ON b.a_id = a.id").dump(), R"({"id":2})");
}

TEST_F(RowTest, EachInvalidUtf8ByteBecomesOneReplacementCharacter) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    const char* hex;
    std::string want;
  };
  // The count follows the bytes, not the broken sequence: e282 is a proper start of a character,
  // yet gives two replacements, not one.
  const Case cases[] = {
      {"61ff62", "a" + fffd + "b"},
      {"e282", fffd + fffd},          // a three-byte sequence cut short
      {"c0af", fffd + fffd},          // overlong
      {"eda080", fffd + fffd + fffd}, // a surrogate
      {"e282ac", "\xE2\x82\xAC"},     // valid: the euro sign
      {"f09f9880", "\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) {
    // Casting a blob to TEXT keeps its bytes unchecked, which is how invalid UTF-8 gets into a
    // text value here.
    const auto sql = std::string("SELECT CAST(x'") + c.hex + "' AS TEXT) AS t";
    EXPECT_EQ(one(sql)["t"], c.want) << c.hex;
  }
  // Inside a JSON column the text is mended before it is parsed.
  EXPECT_EQ(one("SELECT CAST(x'5b2261ff225d' AS TEXT) AS tax_ids")["tax_ids"],
            nlohmann::json::array({"a" + fffd}));
}

// The written text is the dump of the built objects, byte for byte, whatever the values hold.
TEST_F(RowTest, WrittenRowsAreTheDumpOfTheBuiltObjects) {
  const char* statements[] = {
      "SELECT 7 AS i, -9223372036854775808 AS min, 1.5 AS r, 0.1 AS tenth, 1e300 AS big, 9e999 AS inf, "
      "x'00ff' AS b, NULL AS n, '' AS empty",
      "SELECT 'quote \" back \\ slash' AS t, char(1, 8, 9, 10, 12, 13, 31, 127) AS controls, 'é€😀' AS wide, "
      "CAST(x'41ff42c3' AS TEXT) AS broken, CAST(x'6100' || x'62' AS TEXT) AS nul",
      "SELECT '[1,\"a\\u0001\"]' AS tax_ids, 'not json' AS x_json, '{\"b\":1,\"a\":[true,null,2.5]}' AS y_json, "
      "CAST(x'5bff5d' AS TEXT) AS z_json, 1 AS \"ké\"\"y\", 2 AS \"a\nb\"",
      "SELECT 1 AS tax_id_label, 2 AS name, 3 AS tax_id, 4 AS Name, 5 AS name, 6 AS balance",
  };
  // balance is also a column of the last statement, so there an extra and a column compete for one
  // key and both paths must settle it alike.
  static constexpr std::string_view extra_keys[] = {"balance", "display_status", "zz"};
  for (const char* sql : statements) {
    auto stmt = conn.prepare(sql);
    ASSERT_TRUE(stmt) << stmt.error().text();
    RowObjectReader reader(stmt->handle(), extra_keys);
    RowValues values;
    for (int i = 0; i < 3; ++i) {  // the same row thrice, each with extras of its own
      ASSERT_TRUE(*stmt->step()) << sql;
      // The values must be captured before the reset, which ends the row; the next step then
      // starts the statement again at the same row.
      values.capture(stmt->handle());
      sqlite3_reset(stmt->handle());
    }
    const auto extras = [](std::size_t row, std::span<nlohmann::json> out) {
      // The cast comes before the subtraction, so row 0 gives -1 instead of wrapping round as an
      // unsigned number.
      out[0] = static_cast<std::int64_t>(row) - 1;
      out[1] = row == 1 ? nlohmann::json("sent \"x\"") : nlohmann::json(nullptr);
      out[2] = nlohmann::json{{"k", row}};
    };
    const nlohmann::json built = build_row_objects(reader, values, extras);
    EXPECT_EQ(write_row_objects(reader, values, extras).text, dump_json(built)) << sql;
    // Writes row 2, then row 0, and leaves out row 1. The extras must still go by the captured
    // row's index, so balance is 1 and then -1.
    const std::size_t order[] = {2, 0};
    EXPECT_EQ(write_row_objects(reader, values, extras, order).text, dump_json(nlohmann::json{built[2], built[0]})) << sql;
    EXPECT_EQ(write_row_objects(reader, values).text, dump_json(build_row_objects(reader, values))) << sql;
  }
  // The inserted values are ready-made JSON text: payments replaces the existing 0, and c and a,
  // given out of order, land in key order.
  EXPECT_EQ(write_object_with(nlohmann::json{{"b", 1}, {"d", "x"}, {"payments", 0}}, {{"payments", {"[1]"}}, {"c", {"{}"}}, {"a", {"[]"}}}).text,
            R"({"a":[],"b":1,"c":{},"d":"x","payments":[1]})");
}

TEST_F(RowTest, ColumnReaders) {
  auto stmt = conn.prepare("SELECT NULL, 'x', 3, CAST(x'ff' AS TEXT)");
  ASSERT_TRUE(stmt);
  ASSERT_TRUE(*stmt->step());
  EXPECT_EQ(read_optional_text(stmt->handle(), 0).value(), std::nullopt);
  EXPECT_EQ(read_optional_text(stmt->handle(), 1).value(), "x");
  // A number is refused rather than converted to text, and invalid UTF-8 is an error here, whereas
  // row objects mend it.
  EXPECT_FALSE(read_optional_text(stmt->handle(), 2));
  EXPECT_FALSE(read_optional_text(stmt->handle(), 3));

  auto pair = conn.prepare("SELECT '2024-01', 1200");
  ASSERT_TRUE(*pair->step());
  EXPECT_EQ(read_text_int_row(pair->handle()).value(),
            (std::pair<std::string, std::int64_t>("2024-01", 1200)));
  // The quoted '1200' is text, so the reader must refuse it even though it looks like a number.
  auto wrong = conn.prepare("SELECT '2024-01', '1200'");
  ASSERT_TRUE(*wrong->step());
  auto err = read_text_int_row(wrong->handle());
  ASSERT_FALSE(err);
  EXPECT_TRUE(err.error().text().starts_with("database error: ")) << err.error().text();
}

}  // namespace
}  // namespace tally::store

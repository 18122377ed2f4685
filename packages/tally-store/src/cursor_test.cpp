// Typed row reads, the type check's texts, NOCASE order, and application SQL functions.
#include "tally/store/cursor.hpp"

#include <string>

#include "db_test_support.hpp"

namespace tally::store {
namespace {

// Checks the typed reads, the column type check, NOCASE comparison and application functions
// against a real migrated database. Most cases go through on_row, which prepares a statement,
// binds it, steps once and hands the row to a callback. The comparison test uses SQLite itself as
// the reference, so compare_nocase has to agree with the collation on each pair. The function test
// steps its own statements, since it needs several rows and a failing step.
class CursorTest : public ::testing::Test {
protected:
  testing::TempDir dir;
  Connection conn = testing::open_app_db(dir.path() / "t.db");

  // Runs `check` on the one row of `sql`.
  template <class Check>
  void on_row(std::string_view sql, std::span<const Param> params, Check&& check) {
    auto stmt = conn.prepare(sql);
    ASSERT_TRUE(stmt) << stmt.error().text();
    ASSERT_TRUE(stmt->bind(params));
    auto has_row = stmt->step();
    ASSERT_TRUE(has_row && *has_row) << sql;
    // The row reads from stmt, so the check has to run here, before the statement goes out of
    // scope.
    check(stmt->row());
  }
};

TEST_F(CursorTest, ReadsEachStorageClassAsStoredOrBySQLitesConversion) {
  // The fields text and integer_or_zero hold what the strict reads give, as_text and int64 what
  // SQLite's conversion gives. For '12abc' the strict integer is 0, while the conversion takes the
  // leading digits and gives 12.
  struct Case {
    const char* expr;
    ValueType type;
    std::optional<std::string_view> text;  // TEXT only
    std::int64_t integer_or_zero;
    std::string_view as_text;
    std::int64_t int64;
  };
  using namespace std::string_view_literals;
  const Case cases[] = {
      {"NULL", ValueType::null, std::nullopt, 0, "", 0},
      {"-9223372036854775808", ValueType::integer, std::nullopt, INT64_MIN, "-9223372036854775808", INT64_MIN},
      {"2.5", ValueType::real, std::nullopt, 0, "2.5", 2},
      {"'12abc'", ValueType::text, "12abc", 0, "12abc", 12},
      {"'a' || char(0) || 'b'", ValueType::text, "a\0b"sv, 0, "a\0b"sv, 0},
      {"x'6869'", ValueType::blob, std::nullopt, 0, "hi", 0},
  };
  for (const auto& c : cases) {
    on_row("SELECT " + std::string(c.expr) + " AS v", {}, [&](const Row& row) {
      EXPECT_EQ(row.type(0), c.type) << c.expr;
      EXPECT_EQ(row.value(0).type(), c.type) << c.expr;
      EXPECT_EQ(row.text(0), c.text) << c.expr;
      EXPECT_EQ(row.value(0).text(), c.text) << c.expr;
      EXPECT_EQ(row.integer_or_zero(0), c.integer_or_zero) << c.expr;
      EXPECT_EQ(row.value(0).integer_or_zero(), c.integer_or_zero) << c.expr;
      EXPECT_EQ(row.as_text(0), c.as_text) << c.expr;
      EXPECT_EQ(row.int64(0), c.int64) << c.expr;
      EXPECT_EQ(row.name(0), "v");
    });
  }
  // A column the statement lacks reads as NULL.
  on_row("SELECT 1", {}, [](const Row& row) {
    EXPECT_EQ(row.column_count(), 1);
    EXPECT_EQ(row.value(-1).type(), ValueType::null);
    EXPECT_EQ(row.value(-1).text(), std::nullopt);
  });
}

TEST_F(CursorTest, TypeCheckNamesTheColumnAndWhatItShouldHold) {
  // The first two columns hold the opposite of what is asked for, so both checks fail; rate holds
  // an integer and passes.
  on_row("SELECT 'x' AS id, 7 AS name, 8 AS rate", {}, [](const Row& row) {
    auto id = expect_type(row, 0, ValueType::integer);
    ASSERT_FALSE(id);
    EXPECT_EQ(id.error().text(), "database error: column 0 (id) does not hold an integer");
    auto name = expect_type(row, 1, ValueType::text);
    ASSERT_FALSE(name);
    EXPECT_EQ(name.error().text(), "database error: column 1 (name) does not hold text");
    EXPECT_TRUE(expect_type(row, 2, ValueType::integer));
  });
}

TEST_F(CursorTest, NocaseComparisonOrdersAsSQLitesCollation) {
  using namespace std::string_view_literals;
  // The words aim at the edges of the folding: "ä" and "Ä" must stay different, as only ASCII
  // folds. "[" and "_" lie between "Z" and "a", so folding to upper case instead of lower would
  // change their order against "Z".
  const std::string_view words[] = {"abc", "ABD", "ab", "Ab", "", "ä", "Ä", "a\0z"sv, "a\0b"sv, "[", "_", "Z"};
  for (std::string_view a : words) {
    for (std::string_view b : words) {
      const Param params[] = {std::string(a), std::string(b)};
      // The explicit COLLATE on the left operand decides the collation of the whole comparison.
      on_row("SELECT (?1 COLLATE NOCASE) < ?2, (?1 COLLATE NOCASE) = ?2", params, [&](const Row& row) {
        const int mine = compare_nocase(a, b);
        EXPECT_EQ(mine < 0, row.int64(0) == 1) << a << " / " << b;
        EXPECT_EQ(mine == 0, row.int64(1) == 1) << a << " / " << b;
      });
    }
  }
}

// twice_date(text, day): the text twice, after a check of the day that is done once per statement.
int parses = 0;
void twice_date(FunctionCall& call) {
  // Whatever an earlier row kept for argument 1 comes back here; null means that the day has to be
  // checked now.
  const auto* kept = call.kept<std::string>(1);
  std::string day;
  if (kept) {
    day = *kept;
  } else {
    ++parses;
    auto text = call.arg(1).text();
    // The check is the length alone: ten bytes pass, and anything that is not TEXT fails. The
    // error ends the call without a result.
    if (!text || text->size() != 10) return call.result_error("twice_date: not a day");
    day = std::string(*text);
    call.keep(1, day);
  }
  const std::string word(call.arg(0).text().value_or("?"));
  call.result_text(word + word + "@" + day);
}

TEST_F(CursorTest, AnApplicationFunctionAnswersKeepsWhatItDerivedAndFailsWithItsText) {
  ASSERT_TRUE(conn.define_function("twice_date", 2, twice_date));
  ASSERT_TRUE(conn.define_function("twice_date", 2, twice_date));  // a second definition is a no-op
  parses = 0;
  auto stmt = conn.prepare("SELECT twice_date(value, ?1) FROM json_each('[\"a\",\"b\",3]')");
  ASSERT_TRUE(stmt);
  const Param day[] = {"2026-01-31"};
  ASSERT_TRUE(stmt->bind(day));
  std::vector<std::string> got;
  for (;;) {
    auto has_row = stmt->step();
    ASSERT_TRUE(has_row);
    if (!*has_row) break;
    got.emplace_back(stmt->row().as_text(0));
  }
  EXPECT_EQ(got, (std::vector<std::string>{"aa@2026-01-31", "bb@2026-01-31", "??@2026-01-31"}));
  // Three rows but one parse: the bound day is constant for the statement, so SQLite holds on to
  // the kept value between rows.
  EXPECT_EQ(parses, 1);

  // "soon" has four bytes, so the function reports its error, and that error comes out of step
  // rather than prepare.
  auto bad = conn.prepare("SELECT twice_date('a', 'soon')");
  ASSERT_TRUE(bad);
  auto failed = bad->step();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "database error: twice_date: not a day");
}

}  // namespace
}  // namespace tally::store

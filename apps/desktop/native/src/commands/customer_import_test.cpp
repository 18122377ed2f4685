// The customer import through the dispatcher, on a real database file.
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "catalog_test_support.hpp"

namespace tally::app {
namespace {

using nlohmann::json;
using namespace testing;

// Unwraps a successful reply into parsed JSON, one verdict object per input row. Parsing into
// nlohmann::json sorts the keys, so a check on member order has to read the raw reply text
// instead.
json preview(TestApp& t, std::int64_t business, const json& rows) {
  return ok(t.call("import_customers_preview", {{"business_id", business}, {"rows", rows}}));
}

// Keeps row order, so one comparison covers a whole preview. Each row must carry a string
// "status"; get throws on another type.
std::vector<std::string> statuses(const json& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r["status"].get<std::string>());
  return out;
}

using S = std::vector<std::string>;

TEST(CustomerImport, InFileDuplicatesAndCommit) {
  TestApp t;
  const auto b = add_business(t, "EUR");
  // Row 1 repeats row 0 only by e-mail, once outer spaces and letter case are ignored; the names
  // differ. Rows 3 and 4 have no e-mail, so " cy " meets "Cy" by name. Row 5 has a company but no
  // name.
  const json rows = json::array({
      {{"name", "Ann"}, {"email", "Ann@Example.com"}},
      {{"name", "Another Ann"}, {"email", "  ann@example.COM "}},
      {{"name", "Bob"}, {"email", "no-at-sign"}},
      {{"name", "Cy"}},
      {{"name", " cy "}},
      {{"company", "Nameless"}},
  });
  auto p = preview(t, b, rows);
  ASSERT_EQ(p.size(), 6u);
  // The parentheses around S{...} stop the preprocessor from splitting the macro arguments at the
  // commas inside the braces.
  EXPECT_EQ(statuses(p), (S{"new", "duplicate_in_file", "invalid", "new", "duplicate_in_file", "invalid"}));
  // Whole-object equality also pins that message and existing_id are present as null for a new
  // row, not left out.
  EXPECT_EQ(p[0], json({{"row", 0}, {"status", "new"}, {"message", nullptr}, {"existing_id", nullptr}}));
  EXPECT_EQ(p[1]["message"], "Appears earlier in this file");
  EXPECT_EQ(p[1]["row"], 1);
  EXPECT_EQ(p[2]["message"], "Invalid email address: no-at-sign");
  EXPECT_EQ(p[5]["message"], "Customer name is required");
  EXPECT_TRUE(db_rows(t, "SELECT id FROM customers").empty());  // a preview writes nothing

  auto counts = ok(t.call("import_customers_commit", {{"business_id", b}, {"rows", rows}}));
  // Of the six rows, 0 and 3 are new. Skipped counts both kinds of leftover: two repeats plus two
  // invalid rows make 4.
  EXPECT_EQ(counts, json({{"imported", 2}, {"skipped", 4}}));
  auto stored = db_rows(t, "SELECT name, email, currency, language FROM customers ORDER BY id");
  ASSERT_EQ(stored.size(), 2u);
  // The address is stored as typed; lower-casing serves the comparison only.
  EXPECT_EQ(stored[0]["email"], "Ann@Example.com");
  // No row names a currency or language: EUR is the one the business was created with.
  EXPECT_EQ(stored[0]["currency"], "EUR");
  EXPECT_EQ(stored[0]["language"], "en");
  EXPECT_EQ(stored[1]["name"], "Cy");
  auto activity = db_rows(t, "SELECT entity, entity_id, action, detail FROM activity_log");
  // One log entry covers the whole import, not one per customer, and its entity_id is 0 because it
  // points at no single record.
  ASSERT_EQ(activity.size(), 1u);
  EXPECT_EQ(activity[0], json({{"entity", "customer"}, {"entity_id", 0}, {"action", "imported"},
                               {"detail", "2 imported, 4 skipped"}}));

  // Importing the same file again finds every valid row already there.
  auto again = preview(t, b, rows);
  // Rows 1 and 4 were duplicate_in_file before and are plain duplicates now: a match in the
  // database takes precedence over one inside the file. Invalid rows stay invalid.
  EXPECT_EQ(statuses(again), (S{"duplicate", "duplicate", "invalid", "duplicate", "duplicate", "invalid"}));
  EXPECT_EQ(again[0]["message"], "Already in Tallyvane \u2014 will be left as is");
  EXPECT_EQ(again[3]["existing_id"], db_rows(t, "SELECT id FROM customers WHERE name='Cy'")[0]["id"]);
  EXPECT_EQ(ok(t.call("import_customers_commit", {{"business_id", b}, {"rows", rows}})),
            json({{"imported", 0}, {"skipped", 6}}));
}

TEST(CustomerImport, MatchesExistingCustomers) {
  TestApp t;
  const auto b = add_business(t);
  const auto other = add_business(t);
  const auto bob_with_email = save_customer(t, b, {{"name", "bob"}, {"email", "bob@x.test"}});
  const auto archived = save_customer(t, b, {{"name", "Old"}, {"email", "old@x.test"}});
  ok(t.call("archive_customer", {{"business_id", b}, {"id", archived}, {"archived", true}}));
  // Stored with a capital U+00C9 and looked up below with U+00E9, so lower-casing that handles
  // ASCII alone would miss the match.
  const auto ecole = save_customer(t, b, {{"name", "\u00c9COLE"}});
  save_customer(t, other, {{"name", "Elsewhere"}, {"email", "else@x.test"}});

  auto p = preview(t, b, json::array({
                             {{"name", "Bob"}},                              // bob has an e-mail: new
                             {{"name", "Someone"}, {"email", "OLD@x.test"}},  // archived match
                             {{"name", "\u00e9cole"}},                      // full lower-casing
                             {{"name", "Bob 2"}, {"email", "bob@x.test"}},   // e-mail wins over name
                             {{"name", "E"}, {"email", "else@x.test"}},      // other business: new
                         }));
  // Row 0 is new because a name-only row does not match a stored customer who has an e-mail. Row 3
  // matches by address although its name differs, and row 4 shows that customers of another
  // business are not considered.
  EXPECT_EQ(statuses(p), (S{"new", "duplicate", "duplicate", "duplicate", "new"}));
  EXPECT_EQ(p[1]["existing_id"], archived);
  EXPECT_EQ(p[2]["existing_id"], ecole);
  EXPECT_EQ(p[3]["existing_id"], bob_with_email);

  // Once bob has no e-mail, a row named Bob without one is his duplicate.
  ok(t.call("save_customer", {{"business_id", b}, {"id", bob_with_email}, {"input", {{"name", "bob"}}}}));
  p = preview(t, b, json::array({{{"name", "Bob"}}}));
  EXPECT_EQ(statuses(p), S{"duplicate"});
  EXPECT_EQ(p[0]["existing_id"], bob_with_email);
}

TEST(CustomerImport, RowsAfterSkippedOnesAreJudgedOnTheirOwn) {
  TestApp t;
  const auto b = add_business(t);
  save_customer(t, b, {{"name", "Kept"}, {"email", "kept@x.test"}});
  // Row 1 repeats both row 0 and the stored customer, and reports the stored one. The invalid row
  // 2 does not claim the name "Bad", so row 3 is still new; row 4 then repeats row 3.
  auto p = preview(t, b, json::array({
                             {{"name", "Kept"}, {"email", "kept@x.test"}},
                             {{"name", "Kept again"}, {"email", "kept@x.test"}},
                             {{"name", "Bad"}, {"email", "bad"}},
                             {{"name", "Bad"}},
                             {{"name", "Bad"}},
                         }));
  EXPECT_EQ(statuses(p), (S{"duplicate", "duplicate", "invalid", "new", "duplicate_in_file"}));
}

// True when every object in `value`, at any depth, has its keys in ascending byte order.
bool keys_sorted(const nlohmann::ordered_json& value) {
  if (value.is_object()) {
    std::string last;
    // Needed because an empty string is a legal key: compared with the initial empty `last`, it
    // would fail the strict test.
    bool first = true;
    for (const auto& [key, member] : value.items()) {
      // For keys a, c, b the check fails at b, since "c" < "b" is false. The parameter is
      // ordered_json because plain json would sort the keys itself and hide any disorder.
      if (!first && !(last < key)) return false;
      first = false;
      last = key;
      if (!keys_sorted(member)) return false;
    }
  } else if (value.is_array()) {
    // Array elements may come in any order; only the objects inside them are checked.
    for (const auto& element : value)
      if (!keys_sorted(element)) return false;
  }
  return true;
}

TEST(CustomerImport, PreviewRowsKeepTheirMemberOrderOtherRepliesSortTheirKeys) {
  TestApp t;
  const auto b = add_business(t);
  const auto kept = save_customer(t, b, {{"name", "Kept"}, {"email", "kept@x.test"}});
  auto reply = t.call("import_customers_preview",
                      {{"business_id", b},
                       {"rows", json::array({{{"name", "New"}},
                                             {{"name", "Kept"}, {"email", "kept@x.test"}},
                                             {{"name", "Bad"}, {"email", "bad"}},
                                             {{"name", "new"}}})}});
  ASSERT_TRUE(reply && reply->ok);
  // Compared as text, since member order is the point here: sorted keys would put existing_id
  // first. Row 3 also shows "new" matching "New" from row 0.
  EXPECT_EQ(reply->text,
            "[{\"row\":0,\"status\":\"new\",\"message\":null,\"existing_id\":null},"
            "{\"row\":1,\"status\":\"duplicate\",\"message\":\"Already in Tallyvane \u2014 will be left as is\","
            "\"existing_id\":" + std::to_string(kept) + "},"
            "{\"row\":2,\"status\":\"invalid\",\"message\":\"Invalid email address: bad\",\"existing_id\":null},"
            "{\"row\":3,\"status\":\"duplicate_in_file\",\"message\":\"Appears earlier in this file\","
            "\"existing_id\":null}]");

  // Replies put together as maps or from rows still have their keys in ascending order.
  for (auto [name, args] : {std::pair{"get_customer", json{{"business_id", b}, {"id", kept}}},
                            std::pair{"list_customers", json{{"business_id", b}}}}) {
    auto map_reply = t.call(name, args);
    ASSERT_TRUE(map_reply && map_reply->ok) << name;
    EXPECT_TRUE(keys_sorted(nlohmann::ordered_json::parse(map_reply->text))) << map_reply->text;
    // Proves the customer really is in the reply; an empty list would pass the sorting check
    // without testing anything.
    EXPECT_NE(map_reply->text.find("\"email\":\"kept@x.test\""), std::string::npos) << map_reply->text;
  }
}

TEST(CustomerImport, EmptyListStillLogs) {
  TestApp t;
  const auto b = add_business(t);
  EXPECT_EQ(preview(t, b, json::array()), json::array());
  // With no rows there is nothing to insert, yet the commit succeeds and still writes its log
  // entry.
  EXPECT_EQ(ok(t.call("import_customers_commit", {{"business_id", b}, {"rows", json::array()}})),
            json({{"imported", 0}, {"skipped", 0}}));
  EXPECT_EQ(db_rows(t, "SELECT detail FROM activity_log")[0]["detail"], "0 imported, 0 skipped");
}

TEST(CustomerImport, FailingInsertRollsEverythingBack) {
  TestApp t;
  const auto b = add_business(t);
  {
    // The inner block releases the connection before the commands below need the database.
    auto conn = t.app->state().db->lock();
    // In SQLite, RAISE(ABORT) undoes only the failing statement and leaves the transaction open.
    // First and Second therefore vanish only if the import rolls back its own transaction.
    ASSERT_TRUE(conn->execute_batch(
        "CREATE TRIGGER refuse_third BEFORE INSERT ON customers WHEN NEW.name = 'Third' "
        "BEGIN SELECT RAISE(ABORT, 'refused for the test'); END;"));
  }
  json rows = json::array();
  for (const char* name : {"First", "Second", "Third", "Fourth", "Fifth"}) rows.push_back({{"name", name}});
  EXPECT_EQ(err(t.call("import_customers_commit", {{"business_id", b}, {"rows", rows}})),
            "database error: refused for the test");
  EXPECT_TRUE(db_rows(t, "SELECT id FROM customers").empty());
  // The log entry belongs to the same all-or-nothing unit as the customers.
  EXPECT_TRUE(db_rows(t, "SELECT id FROM activity_log").empty());
  // The connection is usable afterwards.
  EXPECT_EQ(ok(t.call("import_customers_commit", {{"business_id", b}, {"rows", json::array({rows[0]})}})),
            json({{"imported", 1}, {"skipped", 0}}));
  // A business that does not exist rolls back as well.
  EXPECT_EQ(err(t.call("import_customers_commit", {{"business_id", 424242}, {"rows", json::array({rows[1]})}})),
            "database error: Query returned no rows");
}

TEST(CustomerImport, RowsMustBeAListOfCustomerInputs) {
  TestApp t;
  const auto b = add_business(t);
  // Without json::array, the nested braces build an object {"name": "x"}, which is the wrong shape
  // for rows.
  EXPECT_EQ(err(t.call("import_customers_preview", {{"business_id", b}, {"rows", {{"name", "x"}}}})),
            "invalid args `rows` for command `import_customers_preview`: invalid type: map, expected a sequence");
  // The first element is valid and the second is not, so the whole call must be refused before
  // anything is inserted; the empty table at the end confirms it.
  EXPECT_EQ(err(t.call("import_customers_commit", {{"business_id", b}, {"rows", json::array({{{"name", "ok"}}, 5})}})),
            "invalid args `rows` for command `import_customers_commit`: invalid type: integer `5`, expected struct "
            "CustomerInput");
  EXPECT_EQ(err(t.call("import_customers_commit", {{"business_id", b}})),
            "invalid args `rows` for command `import_customers_commit`: command import_customers_commit missing "
            "required key rows");
  EXPECT_TRUE(db_rows(t, "SELECT id FROM customers").empty());
}

}  // namespace
}  // namespace tally::app

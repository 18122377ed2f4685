// Items through the dispatcher, on a real database file.
#include <gtest/gtest.h>

#include "catalog_test_support.hpp"

namespace tally::app {
namespace {

using nlohmann::json;
using namespace testing;

// Saves without an id, so each call makes a new item, and returns the id from the reply.
std::int64_t save_item(TestApp& t, std::int64_t business, const json& input) {
  return ok(t.call("save_item", {{"business_id", business}, {"input", input}})).get<std::int64_t>();
}

TEST(Items, PricesAreReadLenientlyAndTextsNormalised) {
  TestApp t;
  const auto b = add_business(t);
  struct Case { const char* typed; const char* stored; };
  // Grouping commas and a currency sign are dropped, a minus sign is kept, and text without a
  // number becomes "0" instead of an error. "12.50" keeps its final zero because prices are
  // compared as text.
  constexpr Case prices[] = {{"1,234.50", "1234.50"}, {"12.50", "12.50"}, {"", "0"},
                             {"abc", "0"},            {"-5", "-5"},       {"$ 7.25", "7.25"}};
  for (auto [typed, stored] : prices) {
    const auto id = save_item(t, b, {{"name", "Thing"}, {"unit_price", typed}});
    EXPECT_EQ(db_rows(t, "SELECT unit_price FROM items WHERE id=?1", {id})[0]["unit_price"], stored) << typed;
  }

  // Covers several rules in one save: outer spaces are trimmed, a text of spaces alone is stored
  // as null, and a repeated tax id is kept twice. The extra id and archived_at keys do not make
  // the save fail, and the row is found by the returned id.
  const auto id = save_item(t, b, {{"name", "  Consulting "}, {"description", "   "}, {"sku", " C-1 "},
                                   {"unit", nullptr}, {"tax_ids", {"4", "4"}}, {"id", 77}, {"archived_at", "x"}});
  auto row = db_rows(t, "SELECT * FROM items WHERE id=?1", {id})[0];
  EXPECT_EQ(row["name"], "Consulting");
  EXPECT_TRUE(row["description"].is_null());
  EXPECT_EQ(row["sku"], "C-1");
  EXPECT_TRUE(row["unit"].is_null());
  EXPECT_EQ(row["tax_ids"], json({"4", "4"}));  // the tax_ids column reads as JSON
  // Joining the column with '' under another name yields the stored text itself rather than parsed
  // JSON, which shows the exact form in the database.
  auto raw = db_rows(t, "SELECT tax_ids || '' AS raw_text FROM items WHERE id=?1", {id});
  EXPECT_EQ(raw[0]["raw_text"], "[\"4\",\"4\"]");

  // U+3000 is the ideographic space, so a blank name is recognised beyond ASCII spaces.
  EXPECT_EQ(err(t.call("save_item", {{"business_id", b}, {"input", {{"name", " \u3000"}}}})), "Item name is required");
  // A null price is refused while the arguments are read, although an empty string counts as 0 and
  // a missing price is accepted, as the saves with only a name show.
  EXPECT_EQ(err(t.call("save_item", {{"business_id", b}, {"input", {{"name", "X"}, {"unit_price", nullptr}}}})),
            "invalid args `input` for command `save_item`: invalid type: null, expected a string");
  // In the array form the position decides the member, so one element too many is an error and is
  // not ignored.
  EXPECT_EQ(err(t.call("save_item", {{"business_id", b}, {"input", json::array({"a", nullptr, nullptr, nullptr, "1", json::array(), 7})}})),
            "invalid args `input` for command `save_item`: invalid length 7, expected fewer elements in array");
  // The array form fills members in order.
  const auto from_array = save_item(t, b, json::array({"Arrayed", nullptr, "SKU"}));
  // "SKU" stood third, after the name and a null description; the members after it were left out
  // and the save still succeeded.
  EXPECT_EQ(db_rows(t, "SELECT sku, unit_price FROM items WHERE id=?1", {from_array})[0]["sku"], "SKU");
}

TEST(Items, UpdateKeepsIdAndUnknownIdsAreNotFound) {
  TestApp t;
  const auto b = add_business(t);
  const auto other = add_business(t);
  const auto id = save_item(t, b, {{"name", "Old"}});
  // Getting the same id back shows that the row was updated and no second one added.
  EXPECT_EQ(ok(t.call("save_item", {{"business_id", b}, {"id", id}, {"input", {{"name", "New"}, {"unit_price", "3"}}}})), id);
  EXPECT_EQ(db_rows(t, "SELECT name FROM items WHERE id=?1", {id})[0]["name"], "New");

  // An id counts only together with its business: from another business an existing item gets the
  // same answer as an id that does not exist. The name is read again below to show that the
  // refused save changed nothing.
  EXPECT_EQ(err(t.call("save_item", {{"business_id", other}, {"id", id}, {"input", {{"name", "Stolen"}}}})), "not found");
  EXPECT_EQ(err(t.call("archive_item", {{"business_id", other}, {"id", id}, {"archived", true}})), "not found");
  EXPECT_EQ(err(t.call("archive_item", {{"business_id", b}, {"id", 999999}, {"archived", true}})), "not found");
  EXPECT_EQ(db_rows(t, "SELECT name FROM items WHERE id=?1", {id})[0]["name"], "New");
  // The archived flag has no default; leaving it out is an argument error, not a request to
  // archive.
  EXPECT_EQ(err(t.call("archive_item", {{"business_id", b}, {"id", id}})),
            "invalid args `archived` for command `archive_item`: command archive_item missing required key archived");
}

TEST(Items, SearchArchiveAndOrder) {
  TestApp t;
  const auto b = add_business(t);
  const auto other = add_business(t);
  // The three items are saved in the reverse of their expected order, and the capital in "Beta"
  // would sort before "alpha" by byte value. The lists below therefore show sorting by name
  // without regard to case.
  const auto xab = save_item(t, b, {{"name", "zeta"}, {"sku", "XAB-1"}});
  const auto abc = save_item(t, b, {{"name", "Beta"}, {"description", "Abc widget"}});
  const auto plain = save_item(t, b, {{"name", "alpha"}});
  save_item(t, other, {{"name", "Abacus"}});

  // Keeps the order of the reply, so comparing ids checks the sorting as well as the selection.
  auto ids = [](const json& rows) {
    std::vector<std::int64_t> out;
    for (const auto& r : rows) out.push_back(r["id"].get<std::int64_t>());
    return out;
  };
  auto list = [&](json args) { return ok(t.call("list_items", std::move(args))); };

  // "ab" is found in the SKU "XAB-1" and in the description "Abc widget", whatever the case.
  // "alpha" does not contain it, and "Abacus" belongs to the other business.
  EXPECT_EQ(ids(list({{"business_id", b}, {"search", "ab"}})), (std::vector<std::int64_t>{abc, xab}));
  // None of the items contains an underscore, yet all three are listed: it matches any one
  // character, as in SQL LIKE.
  EXPECT_EQ(ids(list({{"business_id", b}, {"search", "_"}})), (std::vector<std::int64_t>{plain, abc, xab}));
  EXPECT_EQ(ids(list({{"business_id", b}, {"search", nullptr}})), (std::vector<std::int64_t>{plain, abc, xab}));

  EXPECT_EQ(ok(t.call("archive_item", {{"business_id", b}, {"id", abc}, {"archived", true}})), nullptr);
  EXPECT_EQ(ids(list({{"business_id", b}})), (std::vector<std::int64_t>{plain, xab}));
  // An archived item returns to its place by name and is not moved to the end.
  EXPECT_EQ(ids(list({{"business_id", b}, {"include_archived", true}})), (std::vector<std::int64_t>{plain, abc, xab}));
  // Restoring an active item leaves it active.
  EXPECT_EQ(ok(t.call("archive_item", {{"business_id", b}, {"id", plain}, {"archived", false}})), nullptr);
  EXPECT_EQ(ok(t.call("archive_item", {{"business_id", b}, {"id", abc}, {"archived", false}})), nullptr);
  EXPECT_EQ(ids(list({{"business_id", b}})), (std::vector<std::int64_t>{plain, abc, xab}));
  auto row = list({{"business_id", b}, {"search", "zeta"}})[0];
  // contains is also true for a null value, so this asks that members never set, such as the
  // description of "zeta", still appear in the row.
  for (const char* key : {"archived_at", "business_id", "created_at", "description", "id", "name", "sku", "tax_ids",
                          "unit", "unit_price"})
    EXPECT_TRUE(row.contains(key)) << key;
  // An item saved without taxes reads as an empty array, not as null.
  EXPECT_EQ(row["tax_ids"], json::array());
}

}  // namespace
}  // namespace tally::app

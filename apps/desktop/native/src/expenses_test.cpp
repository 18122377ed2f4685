// The expense commands through dispatch_command on a real database file: categories, saving with
// its checks and normalisation, listing, receipts copied in, kept and removed, and ids of other
// businesses.
#include <sys/stat.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "documents_test_support.hpp"
#include "tally/books/receipts.hpp"

namespace tally::app {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Sends the expense commands to a temporary database that holds two businesses, then checks the
// reply, the stored rows and the files under the data folder. Small helpers build the arguments:
// expense() makes the input record, and save_expense() or save_expense_fails() puts it beside the
// business id, merges in further arguments and returns the new id or the error text. A receipt
// source must first be registered with the test host as picked, which chosen_file() does. Many
// tests follow a refused command with a row or file count, because the error text alone would not
// show that nothing was written.
class Expenses : public testing::DocumentsTest {
protected:
  std::int64_t travel = 0;
  std::int64_t other_category = 0;  // of other_biz

  void SetUp() override {
    // The base goes first: the inserts below need its open database and the ids in biz and
    // other_biz.
    DocumentsTest::SetUp();
    travel = insert("INSERT INTO expense_categories (business_id, name) VALUES (?1, 'Travel')", {biz});
    other_category = insert("INSERT INTO expense_categories (business_id, name) VALUES (?1, 'Secret')", {other_biz});
  }

  static json expense(const char* date, std::int64_t amount, json more = json::object()) {
    json in{{"date", date}, {"amount", amount}, {"currency", "USD"}};
    // update() overwrites as well as adds, so more can replace the date, amount or currency given
    // here.
    in.update(more);
    return in;
  }
  std::int64_t save_expense(json in, json more_args = json::object()) {
    json args{{"business_id", biz}, {"input", std::move(in)}};
    // These land beside input, not inside it: receipt_source is an argument of the command, while
    // receipt_path is a member of the record.
    args.update(more_args);
    auto id = ok("save_expense", std::move(args));
    // A reply that is not an integer gives 0, where get() would throw on a null or a text.
    return id.is_number_integer() ? id.get<std::int64_t>() : 0;
  }
  std::string save_expense_fails(json in, json more_args = json::object()) {
    json args{{"business_id", biz}, {"input", std::move(in)}};
    args.update(more_args);
    return fails("save_expense", std::move(args));
  }
  json list(json filter = json::object()) {
    json args{{"business_id", biz}};
    // The filter members go in flat next to business_id, since list_expenses takes from, to,
    // search and category_id as plain arguments.
    args.update(filter);
    return ok("list_expenses", std::move(args));
  }

  fs::path files() const { return t.dir.path() / "files"; }
  // A file outside the data folder that the user picked in the open dialog.
  std::string chosen_file(const std::string& name, const std::string& bytes = "%PDF-1.4 receipt",
                          fs::perms perms = fs::perms::owner_read | fs::perms::owner_write) {
    // The folder is shared by all names of a test, so asking twice for the same name overwrites
    // the earlier file and returns the same path.
    const fs::path dir = t.dir.path() / "picked";
    fs::create_directories(dir);
    const fs::path p = dir / name;
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // a command can read the file.
    std::ofstream(p, std::ios::binary) << bytes;
    // Set explicitly so that the mode does not depend on the umask of the machine running the
    // tests.
    fs::permissions(p, perms);
    // Without this entry a save with the file as its receipt_source is refused with "Choose the
    // file in a dialog first".
    t.host.chosen.insert(p.string());
    return p.string();
  }
  std::vector<std::string> receipts() const {
    std::vector<std::string> out;
    std::error_code ec;
    // With an error code, a folder that does not exist yet yields an empty list instead of an
    // exception. The order of the entries is unspecified, so callers rely on the count.
    for (const auto& e : fs::directory_iterator(files() / "receipts", ec)) out.push_back(e.path().filename().string());
    return out;
  }
};

TEST_F(Expenses, ANewBusinessStartsWithItsEightCategories) {
  // The preset is declined here, and the categories are expected all the same: they do not depend
  // on it.
  auto id = ok("create_business", {{"input", {{"name", "Fresh"}}}, {"apply_preset", false}}).get<std::int64_t>();
  json names = json::array();
  // Ordering by id shows the order of insertion, which differs from the alphabetical order the
  // list command gives below.
  for (const auto& row : rows("SELECT name FROM expense_categories WHERE business_id=?1 ORDER BY id", {id}))
    names.push_back(row["name"]);
  EXPECT_EQ(names, json({"Travel", "Software & Subscriptions", "Office Supplies", "Equipment", "Marketing",
                         "Professional Fees", "Utilities", "Other"}));
  json listed = json::array();
  for (const auto& row : ok("list_expense_categories", {{"business_id", id}})) listed.push_back(row["name"]);
  EXPECT_EQ(listed, json({"Equipment", "Marketing", "Office Supplies", "Other", "Professional Fees",
                          "Software & Subscriptions", "Travel", "Utilities"}));
}

TEST_F(Expenses, SavedTextsAreTrimmedAndTheRowCarriesItsNames) {
  // The record is written out in full because nearly every member carries something to normalise.
  // The vendor ends in U+3000, the ideographic space, so trimming has to know more than the ASCII
  // blanks.
  const auto id = save_expense({{"date", "2025-06-01"},
                                {"category_id", travel},
                                {"vendor", "  Rail Co \u3000"},
                                {"description", "   "},
                                {"amount", 12000},
                                {"tax_amount", 2000},
                                {"currency", "eur"},
                                {"payment_method", " card "},
                                {"customer_id", alice},
                                {"receipt_path", "  "},
                                {"notes", "\tnote\n"},
                                {"category_name", "ignored: the page sends whole rows back"}});
  auto listed = list();
  ASSERT_EQ(listed.size(), 1u);
  const json& row = listed[0];
  EXPECT_EQ(row["id"], id);
  EXPECT_EQ(row["business_id"], biz);
  EXPECT_EQ(row["vendor"], "Rail Co");
  // A text of nothing but blanks becomes null, as does the blank receipt path below.
  EXPECT_EQ(row["description"], nullptr);
  EXPECT_EQ(row["currency"], "EUR");
  EXPECT_EQ(row["payment_method"], "card");
  EXPECT_EQ(row["receipt_path"], nullptr);
  EXPECT_EQ(row["notes"], "note");
  // The name comes from the category row that category_id points to, not from the category_name
  // sent in the input.
  EXPECT_EQ(row["category_name"], "Travel");
  EXPECT_EQ(row["customer_name"], "Alice");
  EXPECT_TRUE(row["created_at"].is_string());

  // No currency is stored as the empty text, as sent.
  const auto bare = save_expense({{"date", "2025-06-02"}, {"amount", 1}});
  EXPECT_EQ(one("SELECT currency FROM expenses WHERE id=?1", {bare})["currency"], "");
}

// Every refused input is tried on the same database, so one row count after the loop covers them
// all.
TEST_F(Expenses, ChecksAndReadingFailures) {
  struct Case {
    json input;
    const char* error;
  };
  // For an amount of 100 the tax may run from 0 to 100, so -1 and 101 are both refused. A date
  // needs two-digit months and days and must exist in the calendar: 2024-02-30 has the right shape
  // but no such day, and a trailing blank is not trimmed away. A number written as 10.0 is refused
  // although it is whole.
  const Case cases[] = {
      {expense("2025-06-01", 0), "Amount must be greater than zero"},
      {expense("2025-06-01", -5), "Amount must be greater than zero"},
      {expense("2025-06-01", 100, {{"tax_amount", -1}}), "Tax must be between zero and the total amount"},
      {expense("2025-06-01", 100, {{"tax_amount", 101}}), "Tax must be between zero and the total amount"},
      {json{{"amount", 100}}, "Invalid date"},
      {expense("2024-02-30", 100), "Invalid date"},
      {expense("2024-2-3", 100), "Invalid date"},
      {expense("2024-02-03 ", 100), "Invalid date"},
      // The amount check comes first, then the tax, then the date.
      {expense("nope", 0, {{"tax_amount", -1}}), "Amount must be greater than zero"},
      {expense("nope", 10, {{"tax_amount", -1}}), "Tax must be between zero and the total amount"},
      {expense("2025-06-01", 1, {{"category_id", 9999}}), "database error: FOREIGN KEY constraint failed"},
      {json::parse(R"({"date":"2025-06-01","amount":10.0})"),
       "invalid args `input` for command `save_expense`: invalid type: floating point `10.0`, expected i64"},
      {json{{"date", "2025-06-01"}, {"amount", "10"}},
       "invalid args `input` for command `save_expense`: invalid type: string \"10\", expected i64"},
      {json::parse(R"(["2025-06-01",null,null,null,10,0,"USD",null,null,null,null,null,"extra"])"),
       "invalid args `input` for command `save_expense`: invalid length 13, expected fewer elements in array"},
  };
  for (const auto& c : cases) EXPECT_EQ(save_expense_fails(c.input), c.error) << c.input.dump();
  // This includes the unknown category 9999, which passed the input checks and was turned down by
  // the database itself.
  EXPECT_EQ(rows("SELECT id FROM expenses").size(), 0u);

  // A tax equal to the amount is fine, and so is the array form.
  save_expense(expense("2025-06-01", 100, {{"tax_amount", 100}}));
  // The array is read by position: the third element is the vendor, the fifth and sixth are amount
  // and tax, the seventh is the currency. It stops there, so the members after the currency may be
  // left out.
  const auto id = save_expense(json::parse(R"(["2025-06-03",null," Shop ",null,500,50,"usd"])"));
  EXPECT_EQ(one("SELECT vendor, amount, tax_amount, currency FROM expenses WHERE id=?1", {id}),
            json({{"vendor", "Shop"}, {"amount", 500}, {"tax_amount", 50}, {"currency", "USD"}}));
}

TEST_F(Expenses, UpdatesStayInsideTheBusiness) {
  const auto id = save_expense(expense("2025-06-01", 100));
  // An id beside the input turns the save into an update, which answers with that same id.
  EXPECT_EQ(ok("save_expense", {{"business_id", biz}, {"id", id}, {"input", expense("2025-06-02", 250)}}), id);
  EXPECT_EQ(one("SELECT date, amount FROM expenses WHERE id=?1", {id}), json({{"date", "2025-06-02"}, {"amount", 250}}));

  // An id the business does not have is reported, not answered as saved.
  EXPECT_EQ(fails("save_expense", {{"business_id", biz}, {"id", id + 100}, {"input", expense("2025-06-02", 1)}}),
            "not found");
  // The expense exists, but under biz; asking through the other business gets the same answer as
  // an id that does not exist.
  EXPECT_EQ(fails("save_expense", {{"business_id", other_biz}, {"id", id}, {"input", expense("2025-06-09", 9)}}),
            "not found");
  // Still the values of the first update: neither refused save touched the row.
  EXPECT_EQ(one("SELECT date, amount FROM expenses WHERE id=?1", {id}), json({{"date", "2025-06-02"}, {"amount", 250}}));
}

TEST_F(Expenses, IdsOfAnotherBusinessAreRefusedAndTheirNamesNeverShow) {
  const auto stranger = insert("INSERT INTO customers (business_id, name) VALUES (?1, 'Stranger')", {other_biz});
  // A category that exists in another business is "not found", whereas the id 9999 in the checks
  // above belongs to no row and ends in a foreign key error.
  EXPECT_EQ(save_expense_fails(expense("2025-06-01", 100, {{"category_id", other_category}})), "not found");
  EXPECT_EQ(save_expense_fails(expense("2025-06-01", 100, {{"customer_id", stranger}})), "not found");
  const auto id = save_expense(expense("2025-06-01", 100));
  EXPECT_EQ(fails("save_expense", {{"business_id", biz}, {"id", id},
                                    {"input", expense("2025-06-01", 100, {{"category_id", other_category}})}}),
            "not found");
  // This covers the update too: the refused category must not have reached the expense saved just
  // before it.
  EXPECT_EQ(rows("SELECT id FROM expenses WHERE category_id IS NOT NULL").size(), 0u);

  // A row written before these checks (or by hand) still shows no foreign name.
  insert("INSERT INTO expenses (business_id, date, amount, currency, category_id, customer_id) "
         "VALUES (?1, '2025-06-05', 700, 'USD', ?2, ?3)",
         {biz, other_category, stranger});
  const auto listed = list();
  ASSERT_EQ(listed.size(), 2u);
  // The row inserted by hand is first because its date, 5 June, is later than the 1 June of the
  // saved one.
  EXPECT_EQ(listed[0]["category_name"], nullptr);
  EXPECT_EQ(listed[0]["customer_name"], nullptr);
  // The foreign category counts as none, so both expenses fall into one group: 700 + 100 = 800,
  // count 2.
  EXPECT_EQ(ok("report", {{"business_id", biz}, {"kind", "expenses_by_category"}, {"from", "2025-01-01"}, {"to", "2025-12-31"}}),
            json::parse(R"([{"amount":800,"category":"Uncategorised","count":2,"currency":"USD","tax":0}])"));
}

TEST_F(Expenses, ListFiltersAndOrder) {
  const auto a = save_expense(expense("2025-05-31", 100, {{"vendor", "Discount 50% store"}}));
  const auto b = save_expense(expense("2025-06-01", 200, {{"description", "Hotel"}, {"category_id", travel}}));
  const auto c = save_expense(expense("2025-06-01", 300, {{"reference", "R-5000"}}));
  const auto d = save_expense(expense("2025-06-30", 400, {{"vendor", "hotel bar"}}));
  // Lies one day past the June range used below, and its amount of 500 must not match the search
  // for "50%".
  save_expense(expense("2025-07-01", 500));
  // Another business's expense never lists here.
  ok("save_expense", {{"business_id", other_biz}, {"input", expense("2025-06-10", 1, {{"vendor", "Hotel"}})}});

  // Keeps the order of the reply, so the comparisons below check the sorting as well as the
  // selection.
  auto ids = [](const json& rows) {
    std::vector<std::int64_t> out;
    for (const auto& r : rows) out.push_back(r["id"].get<std::int64_t>());
    return out;
  };
  using V = std::vector<std::int64_t>;
  // Dates run newest first: d is on the 30th, then c and b share the 1st, where the higher id
  // comes first.
  EXPECT_EQ(ids(list({{"from", "2025-06-01"}, {"to", "2025-06-30"}})), V({d, c, b}));  // bounds included, id order within a date
  EXPECT_EQ(ids(list({{"from", "2025-06-01"}, {"to", "2025-06-30"}, {"search", ""}})), V({d, c, b}));
  EXPECT_EQ(ids(list({{"to", ""}})), V());  // an empty bound is a bound
  // A null bound is the same as no bound, so this reaches back to the oldest expense up to and
  // including 31 May.
  EXPECT_EQ(ids(list({{"from", nullptr}, {"to", "2025-05-31"}})), V({a}));
  // The search is trimmed before matching. Row d matches by its vendor and b by its description;
  // the other business's "Hotel" stays out.
  EXPECT_EQ(ids(list({{"search", " HOTEL "}})), V({d, b}));  // vendor or description, ASCII case ignored
  // Row c has that text in its reference alone, so the reference is searched along with the vendor
  // and description.
  EXPECT_EQ(ids(list({{"search", "50%"}})), V({c, a}));      // "%" stays a wildcard: "R-5000" matches
  EXPECT_EQ(ids(list({{"category_id", travel}})), V({b}));

  // Deleting the category keeps its expense, now without one.
  EXPECT_EQ(ok("delete_expense_category", {{"business_id", biz}, {"id", travel}}), nullptr);
  const auto after = list({{"from", "2025-06-01"}, {"to", "2025-06-01"}});
  ASSERT_EQ(after.size(), 2u);
  // Two expenses share this date; b has the lower id and therefore comes second.
  EXPECT_EQ(after[1]["id"], b);
  EXPECT_EQ(after[1]["category_id"], nullptr);
  EXPECT_EQ(after[1]["category_name"], nullptr);
}

TEST_F(Expenses, Categories) {
  EXPECT_EQ(fails("save_expense_category", {{"business_id", biz}, {"name", " \t "}}), "Category name is required");
  // The fixture already has "Travel", so this also shows that a name differing just in case is
  // accepted.
  const auto id = ok("save_expense_category", {{"business_id", biz}, {"name", "  travel  "}}).get<std::int64_t>();
  // With an id the call renames the row in place and answers the same id.
  EXPECT_EQ(ok("save_expense_category", {{"business_id", biz}, {"id", id}, {"name", " Meals "}}), id);
  EXPECT_EQ(fails("save_expense_category", {{"business_id", other_biz}, {"id", id}, {"name", "Taken"}}), "not found");
  // Names need not be unique; the list orders them ignoring ASCII case.
  ok("save_expense_category", {{"business_id", biz}, {"name", "meals"}});
  json names = json::array();
  for (const auto& row : ok("list_expense_categories", {{"business_id", biz}})) names.push_back(row["name"]);
  // "Meals" and "meals" tie when case is ignored, and the older row is expected first. "Travel" is
  // the fixture's own category.
  EXPECT_EQ(names, json({"Meals", "meals", "Travel"}));
  // Deleting from another business changes nothing.
  EXPECT_EQ(ok("delete_expense_category", {{"business_id", other_biz}, {"id", id}}), nullptr);
  // The delete above answers null just as a successful one does, so the row itself has to be
  // looked up.
  EXPECT_EQ(rows("SELECT id FROM expense_categories WHERE id=?1", {id}).size(), 1u);
}

TEST_F(Expenses, AReceiptIsCopiedWithoutExecuteBitsUnderALowerCaseExtension) {
  // The source has mode 0770, which gives the copy execute bits to lose, and an upper-case
  // extension to lower.
  const std::string source = chosen_file("Scan.PDF", "%PDF receipt bytes", fs::perms::owner_all | fs::perms::group_all);
  const auto id = save_expense(expense("2025-06-01", 100, {{"receipt_path", "receipts/old.pdf"}}),
                               {{"receipt_source", source}});
  // The path sent in the input, receipts/old.pdf, gives way to that of the new copy when a source
  // is attached.
  const std::string rel = one("SELECT receipt_path FROM expenses WHERE id=?1", {id})["receipt_path"];
  // File names start with the business id and a dash: business 1 gets receipts/1- followed by the
  // rest.
  EXPECT_TRUE(rel.starts_with("receipts/" + std::to_string(biz) + "-")) << rel;
  EXPECT_TRUE(rel.ends_with(".pdf")) << rel;
  std::ifstream copy(files() / rel, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copy), {}), "%PDF receipt bytes");
  struct stat st {};
  ASSERT_EQ(::stat((files() / rel).c_str(), &st), 0);
  // The mask 0111 picks the execute bits of owner, group and others; all three must be clear.
  EXPECT_EQ(st.st_mode & 0111, 0u);

  // Two receipts saved at once never share a file.
  const auto again = save_expense(expense("2025-06-01", 100), {{"receipt_source", source}});
  const auto third = save_expense(expense("2025-06-01", 100), {{"receipt_source", source}});
  EXPECT_NE(one("SELECT receipt_path FROM expenses WHERE id=?1", {again})["receipt_path"],
            one("SELECT receipt_path FROM expenses WHERE id=?1", {third})["receipt_path"]);
  // The same source was attached three times, giving three separate copies.
  EXPECT_EQ(receipts().size(), 3u);

  // An empty source attaches nothing; the input's path is kept.
  const auto kept = save_expense(expense("2025-06-01", 100, {{"receipt_path", rel}}), {{"receipt_source", ""}});
  EXPECT_EQ(one("SELECT receipt_path FROM expenses WHERE id=?1", {kept})["receipt_path"], rel);
}

TEST_F(Expenses, ReceiptExtensions) {
  struct Case {
    const char* name;
    const char* ext;
  };
  // The extension is the part after the last dot, lower-cased, when it is one to ten plain letters
  // or digits; otherwise the copy ends in "bin". So "a.b.webp" gives "webp", ten letters pass and
  // eleven do not, and the leading dot of ".profile" starts no extension. The literal with \xff is
  // split in two because d and f would otherwise be read as part of the hex escape.
  const Case cases[] = {
      {"photo.JPEG", "jpeg"}, {"a.b.webp", "webp"}, {"invoice", "bin"},  {".profile", "bin"},
      {"ends.", "bin"},       {"x.p\xff" "df", "bin"}, {"x.ph p", "bin"}, {"x.abcdefghijk", "bin"},
      {"x.abcdefghij", "abcdefghij"},
  };
  for (const auto& c : cases) {
    const auto id = save_expense(expense("2025-06-01", 100), {{"receipt_source", chosen_file(c.name)}});
    const std::string rel = one("SELECT receipt_path FROM expenses WHERE id=?1", {id})["receipt_path"];
    // Should a path have no dot, npos + 1 wraps to 0 and the whole path is compared, which fails
    // the check visibly.
    EXPECT_EQ(rel.substr(rel.rfind('.') + 1), c.ext) << c.name << " -> " << rel;
  }
}

TEST_F(Expenses, AReceiptOnlyFromTheDialogAndKeptWhenTheSaveIsRefused) {
  // This file exists and is readable; what it lacks is an entry in t.host.chosen.
  const fs::path unpicked = t.dir.path() / "secret.pdf";
  std::ofstream(unpicked) << "not picked";
  EXPECT_EQ(save_expense_fails(expense("2025-06-01", 100), {{"receipt_source", unpicked.string()}}),
            "Choose the file in a dialog first");
  // The refusal comes before anything is copied, unlike the one below.
  EXPECT_TRUE(receipts().empty());

  // The copy comes before the checks: a refused save leaves it, and the database as it was.
  EXPECT_EQ(save_expense_fails(expense("2025-06-01", 0), {{"receipt_source", chosen_file("r.png")}}),
            "Amount must be greater than zero");
  // This single file is the copy of r.png, which no expense refers to.
  EXPECT_EQ(receipts().size(), 1u);
  EXPECT_EQ(rows("SELECT id FROM expenses").size(), 0u);

  // A source that cannot be read is a file error and writes nothing.
  const std::string gone = chosen_file("gone.pdf");
  // Removed after it was registered, so the save gets past the dialog check and fails on reading
  // the file.
  fs::remove(gone);
  EXPECT_EQ(save_expense_fails(expense("2025-06-01", 100), {{"receipt_source", gone}}),
            "File error: No such file or directory");
  // Still just the copy of r.png from the step before.
  EXPECT_EQ(receipts().size(), 1u);
}

// A receipt is a regular file of at most 50 MB. Pipes and devices are refused before a byte is
// read (a FIFO without a writer used to hang the open; /dev/zero copied gigabytes), an oversize
// file by its size, without reading it; none leaves a file behind.
TEST_F(Expenses, AReceiptIsARegularFileOfAtMostFiftyMegabytes) {
  const fs::path fifo = t.dir.path() / "picked-fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path big = t.dir.path() / "sparse.pdf";
  const fs::path limit = t.dir.path() / "limit.pdf";
  // resize_file needs an existing file, so both are created empty and closed first.
  std::ofstream(big).close();
  std::ofstream(limit).close();
  // One byte over the limit, against exactly the limit on the next line, so the two pin the
  // boundary from both sides.
  fs::resize_file(big, books::max_receipt_bytes + 1);  // sparse: nothing is written
  fs::resize_file(limit, books::max_receipt_bytes);
  const fs::path folder = t.dir.path() / "folder.pdf";
  fs::create_directories(folder);
  // All five are registered as picked; otherwise the dialog check would refuse them before their
  // kind or size was looked at.
  for (const fs::path& p : {fifo, big, limit, folder, fs::path("/dev/zero")}) t.host.chosen.insert(p.string());

  struct Case {
    fs::path source;
    const char* reply;
  };
  const Case refused[] = {
      {fifo, "Receipt must be a file, not a folder or a device"},
      {"/dev/zero", "Receipt must be a file, not a folder or a device"},
      {folder, "Receipt must be a file, not a folder or a device"},
      {big, "Receipt must be smaller than 50 MB"},
  };
  for (const auto& c : refused)
    EXPECT_EQ(save_expense_fails(expense("2025-06-01", 100), {{"receipt_source", c.source.string()}}), c.reply)
        << c.source;
  EXPECT_TRUE(receipts().empty());
  EXPECT_EQ(rows("SELECT id FROM expenses").size(), 0u);

  // A file of exactly max_receipt_bytes is accepted, and its copy has the full length.
  const auto id = save_expense(expense("2025-06-01", 100), {{"receipt_source", limit.string()}});
  const std::string rel = one("SELECT receipt_path FROM expenses WHERE id=?1", {id})["receipt_path"];
  EXPECT_EQ(fs::file_size(files() / rel), books::max_receipt_bytes);
}

// A receipt is never copied through a link from files/receipts to a folder outside files/, where
// no read would find it.
TEST_F(Expenses, AReceiptIsNeverWrittenThroughALinkOutOfTheFilesFolder) {
  const fs::path outside = t.dir.path() / "elsewhere";
  fs::create_directories(outside);
  // The parent has to exist before the link can be made in it.
  fs::create_directories(files());
  // The link is in place before the first receipt is saved, so the save finds it where its own
  // folder would be.
  fs::create_directory_symlink(outside, files() / "receipts");
  EXPECT_EQ(save_expense_fails(expense("2025-06-01", 100), {{"receipt_source", chosen_file("r.pdf")}}),
            "The receipts folder (files/receipts) leads outside the data folder");
  // The error alone would not rule out a copy made before the check, so the link's target is
  // inspected too.
  EXPECT_TRUE(fs::is_empty(outside));
  EXPECT_EQ(rows("SELECT id FROM expenses").size(), 0u);
}

// The copy runs on the blocking pool: the reply comes from another thread, and the main thread is
// free meanwhile for every other command.
TEST_F(Expenses, AReceiptIsCopiedOffTheMainThread) {
  const std::string source = chosen_file("r.pdf");
  // Guards reply_thread, which the callback writes on its own thread and the test reads on this
  // one.
  std::mutex mutex;
  std::condition_variable replied;
  std::optional<std::thread::id> reply_thread;
  // Dispatched directly instead of through ok(), because the test needs to see which thread runs
  // the callback.
  const bool handled = dispatch_command(*t.app, "save_expense",
                                        {{"business_id", biz}, {"input", expense("2025-06-01", 100)}, {"receipt_source", source}},
                                        [&](bool ok, ReplyValue) {
                                          std::lock_guard lock(mutex);
                                          EXPECT_TRUE(ok);
                                          reply_thread = std::this_thread::get_id();
                                          replied.notify_all();
                                        });
  ASSERT_TRUE(handled);
  std::unique_lock lock(mutex);
  // The predicate is checked before waiting, so a reply that arrived earlier is not missed. After
  // ten seconds without one the test fails instead of hanging.
  ASSERT_TRUE(replied.wait_for(lock, std::chrono::seconds(10), [&] { return reply_thread.has_value(); }));
  EXPECT_NE(*reply_thread, std::this_thread::get_id());
}

TEST_F(Expenses, DeletingRemovesOnlyTheExpensesOwnReceipt) {
  // Saves an expense with a fresh copy of r.pdf and returns its id with the stored path, which is
  // relative to files().
  const auto with_receipt = [&](std::int64_t business) {
    const auto id = ok("save_expense", {{"business_id", business}, {"input", expense("2025-06-01", 100)},
                                        {"receipt_source", chosen_file("r.pdf")}})
                        .get<std::int64_t>();
    return std::pair(id, one("SELECT receipt_path FROM expenses WHERE id=?1", {id})["receipt_path"].get<std::string>());
  };
  const auto [own, own_path] = with_receipt(biz);
  EXPECT_EQ(ok("delete_expense", {{"business_id", biz}, {"id", own}}), nullptr);
  EXPECT_FALSE(fs::exists(files() / own_path));
  EXPECT_EQ(rows("SELECT id FROM expenses WHERE id=?1", {own}).size(), 0u);

  // Paths edited to name other files of the data folder: a logo, another business's receipt, a
  // receipt another expense still shows.
  fs::create_directories(files() / "logos");
  std::ofstream(files() / "logos" / "business-1-1.png") << "logo";
  const auto [foreign, foreign_path] = with_receipt(other_biz);
  const auto [shared, shared_path] = with_receipt(biz);
  for (const std::string& path : std::vector<std::string>{"logos/business-1-1.png", foreign_path, shared_path}) {
    // A receipt_path without a receipt_source is stored as given, so this expense points at a file
    // that was not copied for it.
    const auto id = save_expense(expense("2025-06-01", 100, {{"receipt_path", path}}));
    EXPECT_EQ(ok("delete_expense", {{"business_id", biz}, {"id", id}}), nullptr);
    // Deleting the expense must leave the file: the logo is no receipt, and the other two still
    // belong to foreign and shared.
    EXPECT_TRUE(fs::exists(files() / path)) << path;
  }

  // Deleting in the wrong business changes nothing; the right one removes the file.
  EXPECT_EQ(ok("delete_expense", {{"business_id", other_biz}, {"id", shared}}), nullptr);
  EXPECT_TRUE(fs::exists(files() / shared_path));
  EXPECT_EQ(ok("delete_expense", {{"business_id", biz}, {"id", shared}}), nullptr);
  // The expense that borrowed this path was deleted in the loop, so shared is the last one to use
  // the file and takes it along.
  EXPECT_FALSE(fs::exists(files() / shared_path));

  // A receipt that has already vanished, and an id that does not exist, still delete fine.
  const auto [vanished, vanished_path] = with_receipt(biz);
  fs::remove(files() / vanished_path);
  EXPECT_EQ(ok("delete_expense", {{"business_id", biz}, {"id", vanished}}), nullptr);
  EXPECT_EQ(ok("delete_expense", {{"business_id", biz}, {"id", 424242}}), nullptr);
}

TEST_F(Expenses, OpenReceipt) {
  const auto id = save_expense(expense("2025-06-01", 100), {{"receipt_source", chosen_file("r.pdf")}});
  const std::string rel = one("SELECT receipt_path FROM expenses WHERE id=?1", {id})["receipt_path"];
  EXPECT_EQ(ok("open_receipt", {{"rel_path", rel}}), nullptr);
  // Stops the test here, since back() on an empty vector is undefined.
  ASSERT_FALSE(t.host.opened.empty());
  EXPECT_EQ(t.host.opened.back(), (files() / rel).string());

  // A link planted under files/ opens nothing outside the folder, directly or through a folder.
  std::ofstream(t.dir.path() / "outside.pdf") << "x";
  fs::create_symlink(t.dir.path() / "outside.pdf", files() / "receipts" / "out.pdf");
  // This link leads up to the folder that holds outside.pdf, so receipts/up/outside.pdf does name
  // an existing file, reached through a folder link.
  fs::create_directory_symlink(t.dir.path(), files() / "receipts" / "up");
  // An absolute path is refused even when it names the real receipt; the argument has to be
  // relative to files/.
  for (const std::string& bad : std::vector<std::string>{"", "receipts/../receipts/x.pdf", (files() / rel).string(),
                                                         "receipts/none.pdf", "receipts/out.pdf", "receipts/up/outside.pdf"})
    EXPECT_EQ(fails("open_receipt", {{"rel_path", bad}}), "Receipt file not found") << bad;
  // The one opened file is still the real receipt: no refused path reached the host.
  EXPECT_EQ(t.host.opened.size(), 1u);
  EXPECT_EQ(fails("open_receipt", json::object()),
            "invalid args `rel_path` for command `open_receipt`: command open_receipt missing required key rel_path");
}

}  // namespace
}  // namespace tally::app

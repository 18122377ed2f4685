// Tests of the pieces both hosts share: key, permission table, chosen paths, plugins, routing.
#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <set>

#include <unistd.h>

#include <gtest/gtest.h>

#include "tally/app/command_table.hpp"
#include "tally/host/chosen_paths.hpp"
#include "tally/host/invoke_key.hpp"
#include "tally/host/opener.hpp"
#include "tally/host/permissions.hpp"
#include "tally/host/plugins.hpp"
#include "tally/host/request_json.hpp"
#include "tally/host/router.hpp"
#include "tally/host/start_script.hpp"

using nlohmann::json;
using namespace tally::host;

// The first group is 0x864FD26F = 2253378159. Divided down by powers of 85 it gives the digits 43,
// 14, 21, 21, 24, which the Z85 alphabet (0-9, a-z, A-Z, then signs) writes as H, e, l, l, o. A
// byte order or digit order turned round would change the text.
TEST(InvokeKey, Z85MatchesTheReferenceVectors) {
  constexpr std::array<std::uint8_t, 8> hello = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  EXPECT_EQ(z85_encode(hello), "HelloWorld");
  constexpr std::array<std::uint8_t, 4> zeros{};
  EXPECT_EQ(z85_encode(zeros), "00000");
  // The largest group still fits in five digits: 82, 23, 54, 12, 0.
  constexpr std::array<std::uint8_t, 4> ones = {0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(z85_encode(ones), "%nSc0");  // 2^32-1 in base 85
  // Three bytes are no whole group, so the answer is empty text rather than a padded one.
  constexpr std::array<std::uint8_t, 3> ragged{};
  EXPECT_EQ(z85_encode(ragged), "");
}

// Sixteen bytes are four groups of five characters, hence 20. Fifty keys of 128 random bits do not
// repeat in practice, so a repeated key means the random source is not being read afresh.
TEST(InvokeKey, IsTwentyZ85CharactersAndFreshEachTime) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    auto key = make_invoke_key();
    ASSERT_TRUE(key.has_value());
    ASSERT_EQ(key->size(), 20u);
    // The string holds the 85 characters of the alphabet; npos means that no character of the key
    // lies outside it.
    EXPECT_EQ(key->find_first_not_of(
                  "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#"),
              std::string::npos);
    seen.insert(*key);
  }
  EXPECT_EQ(seen.size(), 50u);
}

// The refused keys differ in the last character, in length by one, and in being empty, so a
// comparison that stops early or looks only at the shorter text fails here.
TEST(InvokeKey, MatchesOnlyTheSameKey) {
  EXPECT_TRUE(key_matches("abcdefghij0123456789", "abcdefghij0123456789"));
  EXPECT_FALSE(key_matches("abcdefghij0123456789", "abcdefghij012345678X"));
  EXPECT_FALSE(key_matches("abcdefghij0123456789", "abcdefghij012345678"));
  EXPECT_FALSE(key_matches("abcdefghij0123456789", ""));
  EXPECT_FALSE(key_matches("", ""));  // an unset key never opens the door
}

// The list is read from the command rows. The names the page calls today are written out so that
// a row dropped, or its permission lost, fails here; a new command needs only its own row.
TEST(Permissions, AllowThePageItsCommands) {
  const std::set<std::string_view> expected = {
      "bootstrap", "reference_data", "create_business", "get_business", "update_business",
      "archive_business", "set_business_logo", "get_settings", "set_setting", "set_app_setting",
      "preview_number", "read_file_data_url", "read_text_file", "write_text_file", "open_url",
      "reveal_path", "open_data_folder", "dev_report",
      "list_customers", "get_customer", "save_customer", "archive_customer", "delete_customer",
      "import_customers_preview", "import_customers_commit", "list_items", "save_item", "archive_item",
      "list_taxes", "save_tax", "archive_tax", "apply_tax_preset",
      "list_documents", "get_document", "document_defaults", "calc_document", "save_document",
      "set_document_status", "delete_document", "duplicate_document", "convert_quote",
      "create_credit_note", "apply_credit", "remove_credit_application", "add_payment",
      "update_payment", "delete_payment", "list_payments", "list_recurring", "get_recurring",
      "save_recurring", "set_recurring_active", "delete_recurring", "run_recurring_now",
      "list_expenses", "save_expense", "delete_expense", "open_receipt", "list_expense_categories",
      "save_expense_category", "delete_expense_category", "dashboard", "report",
      "suggested_pdf_name", "save_document_pdf", "open_document_pdf", "preview_document", "preview_theme",
      "statement_data", "suggested_statement_name", "preview_statement", "save_statement_pdf",
      "get_smtp", "save_smtp", "test_smtp", "compose_document_email", "compose_statement_email",
      "send_document_email", "send_statement_email", "email_log",
      "get_backup_config", "save_backup_config", "backup_now", "restore_backup",
  };
  // The begin and end come from two separate calls, so both spans must view the same stored list.
  // The set also supplies the sorted order that includes needs on both sides.
  const std::set<std::string_view> allowed(page_commands().begin(), page_commands().end());
  // This is a subset check: commands beyond the written list are accepted here and are checked
  // against the command table below.
  EXPECT_TRUE(std::ranges::includes(allowed, expected));
  for (auto name : expected) EXPECT_TRUE(page_may_call(name)) << name;
  // Nothing outside the command table is allowed.
  for (auto name : allowed) EXPECT_NE(tally::app::command_table().find(name), nullptr) << name;
}

// A row whose permission was left unset is callable by no one; every command must say who calls it.
TEST(Permissions, EveryCommandNamesWhoMayCallIt) {
  using tally::app::Permission;
  const auto& table = tally::app::command_table();
  // The names come from the table itself, so find gives a row for each and its result is read
  // without a null check.
  for (auto name : table.names()) EXPECT_NE(table.find(name)->permission, Permission::none) << name;

  // A small table of its own shows the filter at work: asking for the page's names leaves out the
  // row with no permission.
  tally::app::CommandTable rows;
  rows.add({"forgotten", tally::app::Runs::main, Permission::none, {}});
  rows.add({"allowed", tally::app::Runs::main, Permission::page, {}});
  EXPECT_EQ(rows.names(Permission::page), std::vector<std::string_view>{"allowed"});
}

TEST(Permissions, MatchExactNamesOnly) {
  for (auto name : {"bootstrap", "get_business", "dev_report", "plugin:dialog|save",
                    "plugin:updater|download_and_install"})
    EXPECT_TRUE(page_may_call(name)) << name;
  // These are near misses of permitted names (another case, a trailing blank, a plugin prefix with
  // no call) and calls of plugins or names that have no row.
  for (auto name : {"Report", "report ", "", "plugin:dialog|", "plugin:fs|read_file", "plugin:dialog|Save",
                    "plugin:shell|execute", "__proto__"})
    EXPECT_FALSE(page_may_call(name)) << name;
}

// None of these paths has to exist: the part of a path that is missing is normalised by its text
// alone, so "./other/.." simply drops out.
TEST(ChosenPaths, MatchOneNormalFormAndFoldersCoverTheirContents) {
  ChosenPaths chosen;
  chosen.record("/tmp/exports/list.csv");
  // The trailing slash is removed before storing, and a folder goes into both sets: it is itself a
  // chosen path, and it covers what lies below it.
  chosen.record("/tmp/backups/", true);
  EXPECT_TRUE(chosen.contains("/tmp/exports/list.csv"));
  EXPECT_TRUE(chosen.contains("/tmp/exports/./other/../list.csv"));
  EXPECT_FALSE(chosen.contains("/tmp/exports/list.csv.bak"));
  EXPECT_FALSE(chosen.contains("/tmp/exports"));
  EXPECT_FALSE(chosen.contains(""));
  EXPECT_TRUE(chosen.covers("/tmp/backups/a.zip"));
  // The folder is compared with a slash added, as "/tmp/backups/". Without that slash
  // "/tmp/backups-old" would begin with the same text and count as inside.
  EXPECT_FALSE(chosen.covers("/tmp/backups-old/a.zip"));
  // The path becomes "/tmp/secret" before the prefix is compared; comparing the raw text would
  // accept it.
  EXPECT_FALSE(chosen.covers("/tmp/backups/../secret"));
  EXPECT_FALSE(chosen.contains("/tmp/backups/a.zip"));  // a folder does not make its files writable
}

TEST(ChosenPaths, DotDotAfterASymlinkIsResolvedAsTheSystemResolvesIt) {
  namespace fs = std::filesystem;
  // The process number keeps test processes that run side by side out of each other's folders.
  const fs::path root = fs::canonical(testing::TempDir()) / ("chosen-" + std::to_string(::getpid()));
  // An earlier process with the same number may have left its tree behind, and creating the link
  // again would then throw.
  fs::remove_all(root);
  fs::create_directories(root / "exports");
  fs::create_directories(root / "elsewhere" / "deep");
  // The link points two levels down, so "link/.." is the folder elsewhere and not exports. With a
  // target directly under exports the two readings would agree and the test would show nothing.
  fs::create_directory_symlink(root / "elsewhere" / "deep", root / "exports" / "link");
  ChosenPaths chosen;
  chosen.record((root / "exports" / "list.csv").string());
  // Lexically this is exports/list.csv, but the system opens elsewhere/list.csv.
  EXPECT_FALSE(chosen.contains((root / "exports" / "link" / ".." / "list.csv").string()));
  // No folder is recorded here, so covers can say yes only through an exact match, and the
  // resolved path is not one.
  EXPECT_FALSE(chosen.covers((root / "exports" / "link" / ".." / "list.csv").string()));
  EXPECT_TRUE(chosen.contains((root / "exports" / "." / "list.csv").string()));
  fs::remove_all(root);
}

namespace {

// A desktop whose dialogs answer from a list and whose opener records.
struct FakeDesktop : Desktop {
  // Each confirm, open or save takes one answer from the front, so a test must queue it before
  // routing the call; front on an empty deque is undefined. Confirm needs a boolean, open an array
  // of strings, save a string or null.
  std::deque<json> answers;
  std::vector<std::string> opened;
  std::vector<std::string> messages;
  OpenRequest last_open;
  // The start value differs from the codes the tests expect (3 and 0), so an exit that never
  // reached the desktop is noticed.
  int exit_code = -1;

  // The callback runs before this returns, as in the other dialogs here. The tests depend on it:
  // they read the reply as soon as the route call is over.
  void message(const std::string& title, const std::string& text, MessageKind, std::function<void()> done) override {
    messages.push_back(title + ": " + text);
    done();
  }
  void confirm(const std::string&, const std::string&, std::function<void(std::expected<bool, std::string>)> done) override {
    auto a = answers.front();
    answers.pop_front();
    done(a.get<bool>());
  }
  void open(const OpenRequest& r, std::function<void(std::expected<std::vector<std::string>, std::string>)> done) override {
    last_open = r;
    auto a = answers.front();
    answers.pop_front();
    done(a.get<std::vector<std::string>>());
  }
  void save(const SaveRequest&, std::function<void(std::expected<std::optional<std::string>, std::string>)> done) override {
    auto a = answers.front();
    answers.pop_front();
    // Null stands for a cancelled dialog and becomes an empty optional, which is a successful
    // result without a path and not an error.
    if (a.is_null()) done(std::optional<std::string>{});
    else done(a.get<std::string>());
  }
  // The word in front records which of the desktop's functions was used, so one list shows both
  // the order and the kind of the calls.
  [[nodiscard]] std::expected<void, std::string> open_url(const std::string& url) override { opened.push_back("url " + url); return {}; }
  [[nodiscard]] std::expected<void, std::string> open_path(const std::string& p) override { opened.push_back("path " + p); return {}; }
  [[nodiscard]] std::expected<void, std::string> reveal_path(const std::string& p) override { opened.push_back("reveal " + p); return {}; }
  void restart() override { opened.push_back("restart"); }
  void exit(int code) override { exit_code = code; }
};

// Collects what one request was answered. It counts replies instead of refusing a second one, so
// that a reply let through twice shows up in the count and overwrites the first result.
struct Call {
  int replies = 0;
  bool ok = false;
  json value;
  Reply reply() {
    // The function keeps a pointer to this object, so it must not be called once the object is
    // gone or has been moved elsewhere.
    return [this](bool o, tally::app::ReplyValue v) { ++replies; ok = o; value = std::move(v).to_json(); };
  }
};

// The members are built in the order they are declared, and later ones hold references to earlier
// ones: plugins to the desktop and the chosen paths, the router to plugins and backend. Keep that
// order. Each test gets a fresh fixture, so paths and answers do not carry over.
struct RouterFixture : ::testing::Test {
  FakeDesktop desktop;
  ChosenPaths chosen;
  Plugins plugins{desktop, chosen};
  std::vector<std::string> dispatched;
  Backend backend{.setup = {}, .dispatch = [this](std::string_view name, json args, Reply reply) {
                    if (name == "get_settings") return false;  // a command the back end lacks
                    dispatched.push_back(std::string(name) + " " + args.dump());
                    if (name == "write_text_file") {
                      // A missing path reads as empty text, which is never a chosen path, so the
                      // write is refused.
                      bool allowed = chosen.contains(args.value("path", ""));
                      reply(allowed, allowed ? json(nullptr) : json("not chosen"));
                      // Sent with ok set to true on purpose: if it got through after a refusal,
                      // both the count and the ok flag of the call would change.
                      reply(true, "second reply must be dropped");
                    } else if (name == "list_items") {
                      // Throws without having replied, which leaves the one answer to the router.
                      throw std::runtime_error("boom");
                    } else {
                      reply(true, json{{"name", name}});
                    }
                    return true;
                  }};
  Router router{plugins, backend};

  // The reply must arrive before route returns, because the callback writes into the local object
  // that is then handed back. This holds as the fake desktop and the fake back end answer at once.
  Call route(std::string_view name, json args = json::object()) {
    Call c;
    router.route(name, std::move(args), c.reply());
    return c;
  }
};

}  // namespace

TEST_F(RouterFixture, NamesOutsideThePermissionTableAreNotFound) {
  for (auto name : {"Bootstrap", "plugin:fs|read", "drop_database"}) {
    auto c = route(name);
    EXPECT_EQ(c.replies, 1);
    EXPECT_FALSE(c.ok);
    EXPECT_EQ(c.value, std::string("Command ") + name + " not found");
  }
  auto c = route("get_settings");  // permitted, but the back end does not have it yet
  EXPECT_EQ(c.value, "Command get_settings not found");
  // Empty for two reasons: the first three names are stopped by the permission table, and
  // get_settings is turned down before the back end records it.
  EXPECT_TRUE(dispatched.empty());
}

TEST_F(RouterFixture, CommandsReachTheBackEndAndReplyOnce) {
  auto c = route("bootstrap", nullptr);
  EXPECT_TRUE(c.ok);
  // The parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(c.value, (json{{"name", "bootstrap"}}));
  EXPECT_EQ(dispatched.back(), "bootstrap {}");  // null arguments arrive as {}

  // Nothing has recorded this path, so the first reply is a refusal; one reply with ok still false
  // shows that the later success was dropped.
  auto w = route("write_text_file", {{"path", "/tmp/x.csv"}, {"contents", "a"}});
  EXPECT_EQ(w.replies, 1);
  EXPECT_FALSE(w.ok);

  auto r = route("list_items");
  EXPECT_FALSE(r.ok);
  // The exception's text reaches the page after the command's name, so a failing command does not
  // leave the page waiting.
  EXPECT_EQ(r.value, "internal error in list_items: boom");
}

// The same write is tried before and after the dialog. Only the dialog's answer lies between them,
// so recording that path is what turns the refusal into a success.
TEST_F(RouterFixture, SaveDialogPathBecomesUsableForTheBackEnd) {
  auto before = route("write_text_file", {{"path", "/tmp/out.csv"}});
  EXPECT_FALSE(before.ok);
  desktop.answers.push_back("/tmp/out.csv");
  auto save = route("plugin:dialog|save", {{"defaultPath", "out.csv"}});
  EXPECT_TRUE(save.ok);
  EXPECT_EQ(save.value, "/tmp/out.csv");
  auto after = route("write_text_file", {{"path", "/tmp/out.csv"}});
  EXPECT_TRUE(after.ok);

  desktop.answers.push_back(nullptr);  // cancelled
  auto cancelled = route("plugin:dialog|save", json::object());
  // Cancelling is an ordinary outcome: ok with a null value, so the page must test the value and
  // not wait for an error.
  EXPECT_TRUE(cancelled.ok);
  EXPECT_TRUE(cancelled.value.is_null());
}

TEST_F(RouterFixture, OpenDialogReadsItsOptionsAndAnswersOneOrMany) {
  // The desktop answers with a list in every case; without "multiple" the plugin hands the page
  // the single path as plain text.
  desktop.answers.push_back(json::array({"/data/a.csv"}));
  auto one = route("plugin:dialog|open",
                   {{"filters", json::array({{{"name", "CSV"}, {"extensions", json::array({"csv", "txt"})}}})}});
  EXPECT_EQ(one.value, "/data/a.csv");
  ASSERT_EQ(desktop.last_open.filters.size(), 1u);
  EXPECT_EQ(desktop.last_open.filters[0].extensions, (std::vector<std::string>{"csv", "txt"}));

  desktop.answers.push_back(json::array({"/data/a.png", "/data/b.png"}));
  auto many = route("plugin:dialog|open", {{"multiple", true}});
  EXPECT_EQ(many.value, json::array({"/data/a.png", "/data/b.png"}));
  // The second path is checked, so recording only the first of several would fail.
  EXPECT_TRUE(chosen.contains("/data/b.png"));

  desktop.answers.push_back(json::array({"/data/exports"}));
  auto folder = route("plugin:dialog|open", {{"directory", true}});
  EXPECT_EQ(folder.value, "/data/exports");
  // With "directory" set the result is recorded as a folder, and a file below it is covered
  // although no dialog named it.
  EXPECT_TRUE(chosen.covers("/data/exports/file.csv"));

  // An empty list is a cancelled dialog and becomes null, whether or not several files could have
  // been chosen.
  desktop.answers.push_back(json::array());
  EXPECT_TRUE(route("plugin:dialog|open", json::object()).value.is_null());

  // The options are wrong in turn by a text in place of a list, a text in place of a boolean, and
  // an extension holding path characters.
  for (auto bad : {json{{"filters", "csv"}}, json{{"multiple", "yes"}},
                   json{{"filters", json::array({{{"name", "x"}, {"extensions", json::array({"*/../x"})}}})}}}) {
    // No answer is queued, so the refusal has to come before the dialog is opened; the fake would
    // otherwise read from an empty deque.
    auto c = route("plugin:dialog|open", bad);
    EXPECT_FALSE(c.ok) << bad;
    EXPECT_TRUE(c.value.get<std::string>().starts_with("invalid args for plugin:dialog|open")) << c.value;
  }
}

TEST_F(RouterFixture, MessageAndConfirm) {
  auto m = route("plugin:dialog|message", {{"message", "Saved"}});
  EXPECT_TRUE(m.ok);
  // The request names no title, so the application's own title is filled in.
  EXPECT_EQ(desktop.messages.back(), "Tallyvane: Saved");
  // An unknown kind is refused rather than shown as plain information, and the message text itself
  // is required.
  EXPECT_FALSE(route("plugin:dialog|message", {{"message", "x"}, {"kind", "fatal"}}).ok);
  EXPECT_FALSE(route("plugin:dialog|message", json::object()).ok);

  desktop.answers.push_back(true);
  auto yes = route("plugin:dialog|confirm", {{"title", "Delete"}, {"message", "Sure?"}});
  EXPECT_EQ(yes.value, true);
  desktop.answers.push_back(false);
  // Saying no is a reply with the value false, kept apart from a failed dialog.
  EXPECT_EQ(route("plugin:dialog|confirm", {{"message", "Sure?"}}).value, false);
}

// Files are opened and shown only through the commands; the plugin keeps links alone.
TEST_F(RouterFixture, TheOpenerPluginTakesLinksOnly) {
  EXPECT_TRUE(route("plugin:opener|open_url", {{"url", "https://example.com/a"}}).ok);
  EXPECT_EQ(route("plugin:opener|open_url", {{"url", "http://example.com"}}).value, "Only https links can be opened");
  // The path is recorded first, so the refusals below can come only from the names and not from
  // the path.
  chosen.record("/tmp/invoice.pdf");
  for (auto name : {"plugin:opener|open_path", "plugin:opener|reveal_item_in_dir"})
    EXPECT_EQ(route(name, {{"path", "/tmp/invoice.pdf"}}).value, std::string("Command ") + name + " not found");
  // Only the https link reached the desktop; the refused one left no trace.
  EXPECT_EQ(desktop.opened, std::vector<std::string>{"url https://example.com/a"});
}

// A mail link carries the five fields and nothing else, however it spells them; a scheme is
// one link in any letter case, and the desktop gets it in lower case.
TEST(Opener, MailLinksCarryNoOtherFieldNorFragmentAndSchemesIgnoreCase) {
  // Owned strings are made once because a string_view does not convert to std::string by itself in
  // the table below.
  const std::string scheme(link_scheme_refused);
  const std::string fields(mail_fields_refused);
  struct Case {
    std::string url;
    std::string error;          // empty: opened
    std::string opened_as = "";  // when the desktop gets another spelling
  };
  // Fields are judged after decoding as well as before: "x%26attach" becomes "x&attach", whose
  // second part is a field outside the five, and "%23" becomes the "#" of a fragment. A field name
  // without a value counts too, while an empty one, as after a trailing "&", is accepted.
  const Case cases[] = {
      {"mailto:a@b.example?subject=x#attach=/etc/passwd", fields},
      {"mailto:a@b.example#attach=/etc/passwd", fields},
      {"mailto:a@b.example?subject=x%23attach=/etc/passwd", fields},  // a fragment once decoded
      {"mailto:a@b.example?subject=Invoice%20#12", fields},
      {"mailto:a@b.example?attach", fields},
      {"mailto:a@b.example?subject=x&attach", fields},
      {"mailto:a@b.example?subject=x&ATTACH", fields},
      {"mailto:a@b.example?subject=x;attachment", fields},
      {"mailto:a@b.example?subject=x%26attach", fields},
      {"mailto:a@b.example?subject=x&X-Attach.1", fields},
      {"MailTo:a@b.example?attach", fields},
      {"mailto:a@b.example?subject", ""},  // a bare name of the five
      {"mailto:a@b.example?subject=x&BODY", ""},
      {"mailto:a@b.example?", ""},
      {"mailto:a@b.example?subject=x&", ""},
      {"mailto:a@b.example?body=Tom%20%26%20Jerry", ""},  // " Jerry" names no field
      {"https://example.com/help#attach", ""},           // a web link keeps its fragment
      {"HTTPS://example.com", "", "https://example.com"},
      {"Https://Example.com/Path?Q=A", "", "https://Example.com/Path?Q=A"},
      {"MAILTO:a@b.example?Subject=Hi", "", "mailto:a@b.example?Subject=Hi"},
      {"HTTP://example.com", scheme},
      {"https:/example.com", scheme},
      {"HTTPS:", scheme},
  };
  for (const auto& [url, error, opened_as] : cases) {
    // A new desktop for each case keeps the list of opened links to that case alone.
    FakeDesktop desktop;
    const auto result = open_link(desktop, url);
    EXPECT_EQ(result ? "" : result.error(), error) << url;
    const std::vector<std::string> opened =
        error.empty() ? std::vector<std::string>{"url " + (opened_as.empty() ? url : opened_as)} : std::vector<std::string>{};
    EXPECT_EQ(desktop.opened, opened) << url;
  }
}

TEST_F(RouterFixture, RevealShowsOnlyChosenOrWrittenFilesInTheFormChecked) {
  namespace fs = std::filesystem;
  // The resolved form matters here, since the desktop receives normal paths and they are compared
  // with text built from this root. If the temporary folder were reached through a link, the two
  // would differ.
  const fs::path root = fs::canonical(testing::TempDir()) / ("opener-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "chosen");
  fs::create_directories(root / "other");
  fs::create_directory_symlink(root / "chosen", root / "other" / "link");
  // The files are never created; recording and checking work on paths, and the fake desktop does
  // not open them.
  chosen.record((root / "chosen" / "x.pdf").string());
  chosen.record_written((root / "chosen" / "backup.zip").string());
  chosen.record((root / "picked").string(), true);

  // The system reads other/link/../chosen/x.pdf as chosen/x.pdf; spelt out lexically it would be
  // other/chosen/x.pdf.
  EXPECT_TRUE(reveal_file(desktop, chosen, (root / "other" / "link" / "x.pdf").string()));
  EXPECT_TRUE(reveal_file(desktop, chosen, (root / "chosen" / "backup.zip").string()));
  // The first request came in through the link, yet the desktop got the path under chosen: what is
  // shown is the entry that was checked, not the spelling that was sent.
  EXPECT_EQ(desktop.opened, (std::vector<std::string>{"reveal " + (root / "chosen" / "x.pdf").string(),
                                                      "reveal " + (root / "chosen" / "backup.zip").string()}));
  // Neither a file inside a picked folder nor anything else, and a written file is not chosen.
  for (const fs::path& refused : {root / "picked" / "y", fs::path("/etc/shadow"), root / "chosen"})
    EXPECT_EQ(reveal_file(desktop, chosen, refused.string()).error(), reveal_refused) << refused;
  EXPECT_FALSE(chosen.contains((root / "chosen" / "backup.zip").string()));
  // Still two entries, so none of the refused paths got as far as the desktop.
  EXPECT_EQ(desktop.opened.size(), 2u);
  fs::remove_all(root);
}

TEST_F(RouterFixture, ProcessAndUpdaterSlot) {
  // An exit status keeps only eight bits on this system, so 300 would arrive as 44; it is refused
  // instead.
  EXPECT_FALSE(route("plugin:process|exit", {{"code", 300}}).ok);
  EXPECT_TRUE(route("plugin:process|exit", {{"code", 3}}).ok);
  EXPECT_EQ(desktop.exit_code, 3);
  // A missing code means 0; the 3 left by the call before shows that it was really set.
  EXPECT_TRUE(route("plugin:process|exit").ok);
  EXPECT_EQ(desktop.exit_code, 0);
  // The name is permitted but no updater was set, so the answer is the plugin's own text and not
  // "not found".
  auto check = route("plugin:updater|check");
  EXPECT_FALSE(check.ok);
  EXPECT_EQ(check.value, "Updates are not available in this build");
}

TEST(RequestJson, NestingIsBoundedBeforeAnythingIsBuilt) {
  // Builds arrays within arrays: a depth of 2 gives "[[1]]".
  auto nested = [](std::size_t depth, std::string inner = "1") {
    return std::string(depth, '[') + inner + std::string(depth, ']');
  };
  // The limit itself is allowed, and one level more is refused. Writing the value back gives the
  // same text, so nothing was lost at the deepest level.
  EXPECT_EQ(parse_request_json(nested(max_request_depth)).value().dump(), nested(max_request_depth));
  const std::string too_deep = "The request is nested more than 128 levels deep";
  EXPECT_EQ(parse_request_json(nested(max_request_depth + 1)).error(), too_deep);
  // Far beyond the limit, and behind a key, so the depth is counted throughout the text and not
  // just at its start. Building such a value first could exhaust the stack.
  EXPECT_EQ(parse_request_json(R"({"key":"k","value":)" + nested(65'000) + "}").error(), too_deep);
  // Objects and arrays count together: 2 objects and 127 arrays make 129 levels, one too many.
  EXPECT_EQ(parse_request_json(R"({"a":{"b":)" + nested(127) + "}}").error(), too_deep);
  // Brackets inside strings, escaped quotes included, are text.
  const std::string text = R"({"v":")" + std::string(500, '[') + R"(\"{{{"})";
  // The real depth is 1. Counting the 500 brackets in the string would refuse it, and so would
  // taking the escaped quote for the end of the string if more brackets followed.
  EXPECT_TRUE(parse_request_json(text)) << text;
  EXPECT_EQ(parse_request_json("{not json").error(), "The request is not JSON");
  EXPECT_EQ(parse_request_json("").error(), "The request is not JSON");
}

TEST(Envelope, CarriesValuesAndErrorTexts) {
  EXPECT_EQ(reply_envelope(true, json{{"a", 1}}), R"({"ok":true,"value":{"a":1}})");
  // A null value is still written, so the page finds the member in every successful reply.
  EXPECT_EQ(reply_envelope(true, nullptr), R"({"ok":true,"value":null})");
  EXPECT_EQ(reply_envelope(false, "Command x not found"), R"({"error":"Command x not found","ok":false})");
  // The object is written as JSON text and then quoted, so the page can treat "error" as a string
  // in every failed reply.
  EXPECT_EQ(reply_envelope(false, json{{"code", 1}}), R"({"error":"{\"code\":1}","ok":false})");
}

// A plain json object keeps its members sorted by key, an ordered_json in the order they were
// added. Converting a record to the plain type on its way out would lose that order, also in
// nested objects and inside arrays.
TEST(Envelope, WritesMapsSortedAndRecordsInTheirMemberOrder) {
  json map;
  map["zeta"] = 1;
  map["alpha"] = {{"y", 2}, {"b", 3}};
  EXPECT_EQ(reply_envelope(true, map), R"({"ok":true,"value":{"alpha":{"b":3,"y":2},"zeta":1}})");

  nlohmann::ordered_json record;
  record["zeta"] = 1;
  record["alpha"] = nlohmann::ordered_json{{"y", 2}, {"b", 3}};
  EXPECT_EQ(reply_envelope(true, record), R"({"ok":true,"value":{"zeta":1,"alpha":{"y":2,"b":3}}})");
  EXPECT_EQ(reply_envelope(true, nlohmann::ordered_json::array({record})),
            R"({"ok":true,"value":[{"zeta":1,"alpha":{"y":2,"b":3}}]})");
}

// The library's default is to throw on text that is not UTF-8, which would cost the page its
// reply. Each bad byte becomes U+FFFD (EF BF BD) instead: 0xFF and 0xFE occur nowhere in UTF-8,
// and 0xC3 begins a character that never ends. The valid "é" passes as it is.
TEST(Envelope, TextIsUnescapedUtf8WithInvalidBytesReplaced) {
  EXPECT_EQ(reply_envelope(true, "Café \xff"), "{\"ok\":true,\"value\":\"Café \xEF\xBF\xBD\"}");
  EXPECT_EQ(reply_envelope(false, "bad \xC3"), "{\"error\":\"bad \xEF\xBF\xBD\",\"ok\":false}");
  nlohmann::ordered_json record{{"name", "\xfe"}};
  EXPECT_EQ(reply_envelope(true, record), "{\"ok\":true,\"value\":{\"name\":\"\xEF\xBF\xBD\"}}");
}

TEST(StartScript, KeyLiteralCannotCloseAScriptElement) {
  EXPECT_EQ(script_string_literal("a</script>\"b"), R"("a\u003c/script\u003e\"b")");
  auto script = desktop_start_script("k</script><script>x");
  EXPECT_EQ(script.find("</script>"), std::string::npos);
  EXPECT_NE(desktop_start_script("KEY123").find("const KEY = \"KEY123\";"), std::string::npos);
  // In a browser the key travels in an HttpOnly cookie that the page's scripts never see.
  EXPECT_EQ(devbridge_start_script().find("KEY"), std::string::npos);
}

// File, link and small system commands through dispatch_command, with a host that records what
// it was asked to open and knows which paths the user picked.
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "commands/dev_report.hpp"
#include "commands/files.hpp"
#include "tally/app/command_table.hpp"
#include "tally/app/restore_gate.hpp"
#include "test_support.hpp"

namespace tally::app {
namespace {

using nlohmann::json;
using testing::Reply;
namespace fs = std::filesystem;

class SystemCommands : public testing::CommandTest {
protected:
  std::optional<Reply> call(std::string_view name, json args = json::object()) { return t.call(name, std::move(args)); }
  static void put(const fs::path& p, std::string_view bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
  }
  static std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // A file of the user's, picked in a dialog.
  std::string chosen(const std::string& name, std::string_view bytes) {
    fs::path p = user.path() / name;
    put(p, bytes);
    t.host.chosen.insert(p.string());
    return p.string();
  }

  testing::TempDir user;
};

TEST_F(SystemCommands, ReadFileDataUrl) {
  const fs::path files = t.dir.path() / "files";
  put(files / "logos" / "a.PNG", "\x89PNG");
  put(files / "receipts" / "r.heic", "h");
  put(files / "receipts" / "noext", "n");
  put(files / "receipts" / "two..dots.png", "d");
  put(t.dir.path() / "outside.png", "o");

  EXPECT_EQ(ok("read_file_data_url", {{"rel_path", "logos/a.PNG"}}), "data:image/png;base64,iVBORw==");
  EXPECT_EQ(ok("read_file_data_url", {{"rel_path", "receipts/r.heic"}}), "data:application/octet-stream;base64,aA==");
  EXPECT_EQ(ok("read_file_data_url", {{"rel_path", "receipts/noext"}}), "data:application/octet-stream;base64,bg==");

  // Links planted under files/: one leading out is refused like a missing file, one staying
  // inside reads; a pipe (opened without waiting for a writer) and a folder have no data.
  fs::create_symlink(t.dir.path() / "outside.png", files / "receipts" / "out.png");
  fs::create_directory_symlink(t.dir.path(), files / "receipts" / "up");
  fs::create_symlink(files / "logos" / "a.PNG", files / "receipts" / "in.png");
  ASSERT_EQ(::mkfifo((files / "receipts" / "pipe.png").c_str(), 0600), 0);
  EXPECT_EQ(ok("read_file_data_url", {{"rel_path", "receipts/in.png"}}), "data:image/png;base64,iVBORw==");

  const std::string absolute = (files / "logos" / "a.PNG").string();
  const char* refused[] = {"", "../outside.png", "receipts/two..dots.png", "logos/gone.png", "\\logos\\a.PNG",
                           absolute.c_str(), "receipts/out.png", "receipts/up/outside.png", "receipts/pipe.png",
                           "receipts"};
  for (const char* rel : refused) EXPECT_TRUE(ok("read_file_data_url", {{"rel_path", rel}}).is_null()) << rel;

  EXPECT_EQ(fails("read_file_data_url"),
            "invalid args `rel_path` for command `read_file_data_url`: command read_file_data_url missing required key "
            "rel_path");
}

// A stored file larger than any the program keeps (older builds kept receipts of any size) is
// refused by its size, before a byte is read; and the read runs off the main thread, which
// answers bootstrap meanwhile. A restore's hold of the gate keeps the read waiting, so that
// "meanwhile" is certain rather than a race.
TEST_F(SystemCommands, AGibibyteStoredFileIsRefusedWhileTheMainThreadAnswers) {
  const fs::path big = t.dir.path() / "files" / "receipts" / "1-1.pdf";
  put(big, "");
  ASSERT_EQ(::truncate(big.c_str(), off_t{1} << 30), 0);  // sparse: nothing is written

  auto restoring = t.app->state().restore_gate->enter_alone(std::chrono::milliseconds(0));
  ASSERT_TRUE(restoring);
  testing::ReplyBox read;
  ASSERT_TRUE(dispatch_command(*t.app, "read_file_data_url", {{"rel_path", "receipts/1-1.pdf"}}, read.fn()));
  const auto boot = call("bootstrap");
  ASSERT_TRUE(boot && boot->ok);
  EXPECT_EQ(read.count(), 0u);

  restoring.reset();
  const auto refused = read.wait();
  ASSERT_TRUE(refused);
  ASSERT_FALSE(refused->ok) << "a reply of " << refused->text.size() << " bytes";
  EXPECT_EQ(refused->value, "File error: File too large");
}

TEST_F(SystemCommands, ReadTextFile) {
  struct Case { std::string_view bytes; std::string_view text; };
  const Case cases[] = {
      {"\xEF\xBB\xBF" "AB", "AB"},
      {"Ni\xF1o", "Ni\xC3\xB1o"},
      {"", ""},
      {"a,b\r\nc,d\n", "a,b\r\nc,d\n"},
  };
  int n = 0;
  for (auto [bytes, text] : cases) {
    std::string path = chosen("in" + std::to_string(n++) + ".csv", bytes);
    EXPECT_EQ(ok("read_text_file", {{"path", path}}), text);
  }

  std::string exact = chosen("exact.csv", std::string(20 * 1024 * 1024, 'a'));
  EXPECT_EQ(ok("read_text_file", {{"path", exact}}).get_ref<const std::string&>().size(), 20u * 1024 * 1024);
  std::string big = chosen("big.csv", std::string(20 * 1024 * 1024 + 1, 'a'));
  EXPECT_EQ(fails("read_text_file", {{"path", big}}), "File is too large (max 20 MB)");

  std::string missing = (user.path() / "missing.csv").string();
  t.host.chosen.insert(missing);
  EXPECT_EQ(fails("read_text_file", {{"path", missing}}), "File error: No such file or directory");

  // Only what the user picked: not the database, not any other path the page may name.
  EXPECT_EQ(fails("read_text_file", {{"path", (t.dir.path() / "tallyvane.db").string()}}), not_chosen_message);
  put(user.path() / "unpicked.csv", "x");
  EXPECT_EQ(fails("read_text_file", {{"path", (user.path() / "unpicked.csv").string()}}), not_chosen_message);
}

TEST_F(SystemCommands, WriteTextFile) {
  const fs::path target = user.path() / "export.csv";
  t.host.chosen.insert(target.string());
  put(target, "old contents that are longer");
  const std::string contents = "name,total\r\nCaf\xC3\xA9,1\n";
  EXPECT_TRUE(ok("write_text_file", {{"path", target.string()}, {"contents", contents}}).is_null());
  EXPECT_EQ(slurp(target), contents);  // replaced whole, no byte-order mark, line ends untouched

  const fs::path nowhere = user.path() / "no-such-folder" / "x.csv";
  t.host.chosen.insert(nowhere.string());
  EXPECT_EQ(fails("write_text_file", {{"path", nowhere.string()}, {"contents", "x"}}),
            "File error: No such file or directory");

  const fs::path unpicked = user.path() / "unpicked.csv";
  EXPECT_EQ(fails("write_text_file", {{"path", unpicked.string()}, {"contents", "x"}}), not_chosen_message);
  EXPECT_FALSE(fs::exists(unpicked));
}

// The opener's policy is the host's (its tests take each link through both names); the command
// hands the link over unchanged.
TEST_F(SystemCommands, OpenUrlHandsTheLinkToTheHostsOpener) {
  EXPECT_TRUE(ok("open_url", {{"url", "mailto:a@b.c?subject=Hello%20there"}}).is_null());
  EXPECT_EQ(t.host.opened, std::vector<std::string>{"mailto:a@b.c?subject=Hello%20there"});
  EXPECT_EQ(fails("open_url", json::object()),
            "invalid args `url` for command `open_url`: command open_url missing required key url");
}

TEST_F(SystemCommands, RevealAndOpenDataFolder) {
  EXPECT_TRUE(ok("reveal_path", {{"path", "/some/archive.zip"}}).is_null());
  EXPECT_EQ(t.host.revealed, std::vector<std::string>{"/some/archive.zip"});
  EXPECT_TRUE(ok("open_data_folder", {{"ignored", true}}).is_null());
  EXPECT_EQ(t.host.opened, std::vector<std::string>{t.dir.path().string()});
}

// The opener's own failure text is the reply, without a prefix.
class FailingOpenerHost : public testing::RecordingHost {
public:
  [[nodiscard]] std::expected<void, std::string> reveal_path(const std::string&) override {
    return std::unexpected("path doesn't exist");
  }
  [[nodiscard]] std::expected<void, std::string> open_path(const std::string&) override {
    return std::unexpected("no file manager");
  }
  [[nodiscard]] std::expected<void, std::string> open_url(const std::string&) override { return std::unexpected("no browser"); }
};

TEST(SystemCommandsHost, OpenerFailuresAreTheReply) {
  testing::TempDir dir;
  FailingOpenerHost host;
  std::unique_ptr<App> app;
  {
    testing::ScopedEnv env("TALLYVANE_DATA_DIR", dir.path().string());
    auto made = setup_app(host, {.scheduler = false});
    ASSERT_TRUE(made) << made.error();
    app = std::move(*made);
  }
  auto call = [&](std::string_view name, json args) {
    testing::ReplyBox box;
    EXPECT_TRUE(dispatch_command(*app, name, std::move(args), box.fn()));
    return box.wait().value_or(Reply{});
  };
  Reply r = call("reveal_path", {{"path", "/nope"}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.value, "path doesn't exist");
  EXPECT_EQ(call("open_data_folder", json::object()).value, "no file manager");
  EXPECT_EQ(call("open_url", {{"url", "https://x.example"}}).value, "no browser");
}

TEST_F(SystemCommands, DevReport) {
  EXPECT_TRUE(ok("dev_report", {{"id", 5}, {"value", "anything"}}).is_null());

  auto waiting = await_dev_report(7);
  EXPECT_TRUE(ok("dev_report", {{"id", 7}, {"value", "hello"}}).is_null());
  ASSERT_EQ(waiting.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_EQ(waiting.get(), "hello");

  struct Case { json id; const char* error; };
  const Case cases[] = {
      {-1, "invalid args `id` for command `dev_report`: invalid value: integer `-1`, expected u64"},
      {1.5, "invalid args `id` for command `dev_report`: invalid type: floating point `1.5`, expected u64"},
      {"5", "invalid args `id` for command `dev_report`: invalid type: string \"5\", expected u64"},
  };
  for (const Case& c : cases) EXPECT_EQ(fails("dev_report", {{"id", c.id}, {"value", "x"}}), c.error) << c.id;
  EXPECT_EQ(fails("dev_report", {{"id", 1}}),
            "invalid args `value` for command `dev_report`: command dev_report missing required key value");
}

TEST_F(SystemCommands, TheShellsEighteenCommandsAreInTheTable) {
  const char* names[] = {"bootstrap",        "reference_data",  "create_business", "get_business",
                         "update_business",  "archive_business", "set_business_logo", "get_settings",
                         "set_setting",      "set_app_setting", "preview_number",  "read_file_data_url",
                         "read_text_file",   "write_text_file", "open_url",        "reveal_path",
                         "open_data_folder", "dev_report"};
  for (const char* name : names) EXPECT_NE(command_table().find(name), nullptr) << name;
  // Names match exactly: no case folding, no prefixes.
  EXPECT_FALSE(call("Bootstrap"));
  EXPECT_FALSE(call("bootstrap "));
  EXPECT_FALSE(call("boot"));
}

}  // namespace
}  // namespace tally::app

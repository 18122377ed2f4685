/*
 * Checks the file helpers on tables of inputs and replace_file on real files in a temporary
 * folder. The replacement tests look at three things together: the content at the path, whether
 * the replaced file is handed back, and which names remain in the folder. The last of these shows
 * that no temporary file survives, whether the write succeeded or failed. One test lowers a limit
 * of the whole process and has to restore it before its assertions can return.
 */
#include "commands/files.hpp"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db_test_support.hpp"

namespace tally::app {
namespace {

namespace fs = std::filesystem;

std::string content_of(const fs::path& path) {
  // A file that cannot be opened reads as an empty string, so a missing file shows up as a content
  // mismatch.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void put(const fs::path& path, std::string_view text) { std::ofstream(path, std::ios::binary) << text; }

// The folder's entries: a replacement leaves no file of its own behind.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  // A directory is listed in no particular order; sorting lets the tests compare against a fixed
  // list.
  std::ranges::sort(names);
  return names;
}

TEST(FileHelpers, Extension) {
  struct Case { const char* path; const char* want; };  // want null: no extension
  constexpr Case cases[] = {{"logo.PNG", "PNG"},   {"/x/y/archive.tar.gz", "gz"}, {".env", nullptr},
                            {"README", nullptr},   {"a.", ""},                    {"dir.d/file", nullptr},
                            {"", nullptr},         {"/tmp/..", nullptr}};
  for (auto [path, want] : cases) {
    auto ext = file_extension(path);
    if (want == nullptr) EXPECT_FALSE(ext) << path;
    else EXPECT_EQ(ext.value_or("<none>"), want) << path;
  }
}

TEST(FileHelpers, MimeTypes) {
  struct Case { const char* path; const char* mime; };
  constexpr Case cases[] = {{"logos/a.PNG", "image/png"},   {"a.jpg", "image/jpeg"},  {"a.JPEG", "image/jpeg"},
                            {"a.svg", "image/svg+xml"},     {"a.gif", "image/gif"},   {"a.webp", "image/webp"},
                            {"r.pdf", "application/pdf"},   {"r.heic", "application/octet-stream"},
                            {"noext", "application/octet-stream"}};
  for (auto [path, mime] : cases) EXPECT_EQ(mime_type_for(path), mime) << path;
}

TEST(FileHelpers, DataUrl) {
  EXPECT_EQ(data_url("image/png", ""), "data:image/png;base64,");
  // One byte leaves two of the four output characters as padding.
  EXPECT_EQ(data_url("text/plain", "f"), "data:text/plain;base64,Zg==");
  // The length is given because the text ends in a NUL byte. The bits fall into the groups 62, 63,
  // 60 and 0, so the result holds both "+" and "/", the two characters in which the URL-safe
  // alphabet differs.
  EXPECT_EQ(data_url("x/y", std::string_view("\xfb\xff\x00", 3)), "data:x/y;base64,+/8A");
}

TEST(FileHelpers, TextDecoding) {
  struct Case { std::string_view in; std::string_view out; };
  // The literals are split after the byte-order mark because a hex escape takes in every hex digit
  // that follows: "\xBF" directly before "AB" would be read as one longer escape.
  const Case cases[] = {
      {"", ""},
      {"\xEF\xBB\xBF" "AB", "AB"},
      {"Ni\xF1o", "Ni\xC3\xB1o"},                       // ISO-8859-1 ñ
      {"\xEF\xBB\xBF" "\xE9\x80", "\xC3\xA9\xC2\x80"},  // BOM, then é and U+0080
      {"caf\xC3\xA9", "caf\xC3\xA9"},                   // already UTF-8
      {"\xC0\xAF", "\xC3\x80\xC2\xAF"},                 // an overlong form is not UTF-8
      {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80"},     // nor is a surrogate
  };
  for (auto [in, out] : cases) EXPECT_EQ(decode_text_bytes(in), out);
}

TEST(ReplaceFile, WritesANewFileAndReplacesAnOldOneKeepingItsPermissions) {
  store::testing::TempDir dir;
  const fs::path file = dir.path() / "Invoice 1.pdf";
  auto made = replace_file(file.string(), "first");
  ASSERT_TRUE(made);
  EXPECT_FALSE(*made) << "nothing was replaced";
  EXPECT_EQ(content_of(file), "first");

  // Owner-only bits differ from what a new file gets under a common umask such as 022 (0644), so
  // the check below can tell kept permissions from fresh ones.
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  auto replaced = replace_file(file.string(), "second, longer");
  ASSERT_TRUE(replaced);
  EXPECT_TRUE(*replaced) << "the replaced file is handed back";
  EXPECT_EQ(content_of(file), "second, longer");
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"Invoice 1.pdf"});
}

// A link and a file of two names are written in place, as before: a rename would cut them off.
TEST(ReplaceFile, WritesThroughALinkAndIntoAFileOfSeveralNames) {
  store::testing::TempDir dir;
  const fs::path target = dir.path() / "target.pdf";
  const fs::path link = dir.path() / "link.pdf";
  const fs::path second_name = dir.path() / "second.pdf";
  put(target, "old");
  fs::create_symlink(target, link);
  auto through_link = replace_file(link.string(), "via link");
  ASSERT_TRUE(through_link);
  EXPECT_FALSE(*through_link);
  // A rename over the path would have left a regular file here and the target with its old
  // content.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(content_of(target), "via link");

  // The second name raises the link count to 2, which sends replace_file to the in-place write.
  // After a rename, second.pdf would still hold "via link".
  fs::create_hard_link(target, second_name);
  auto linked = replace_file(target.string(), "both names");
  ASSERT_TRUE(linked);
  EXPECT_EQ(content_of(second_name), "both names");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"link.pdf", "second.pdf", "target.pdf"}));
}

TEST(ReplaceFile, AFailedWriteLeavesTheOldFileAndNoOtherFile) {
  store::testing::TempDir dir;
  const fs::path file = dir.path() / "saved.pdf";
  put(file, "the old content");
  // The first open fails with ENOENT, which also means a new file, so the missing folder is
  // noticed only when the temporary file cannot be made. The in-place attempt then supplies the
  // error checked here.
  auto missing = replace_file((dir.path() / "no such folder" / "x.pdf").string(), "x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), std::errc::no_such_file_or_directory);

  // Files may grow to 16 bytes only: the new content cannot be written whole.
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  rlimit small = before;
  // Only the soft limit is lowered, as a process may raise that again up to its hard limit without
  // privileges.
  small.rlim_cur = 16;
  // By default this signal ends the process when a write passes the limit; ignored, it lets write
  // fail with EFBIG instead.
  auto* const old_handler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  // The first 16 of the 100 bytes can be written; the attempt to write the remaining 84 is what
  // fails.
  auto failed = replace_file(file.string(), std::string(100, 'n'));
  // Put back before the assertions: ASSERT_FALSE returns from the test on failure and would leave
  // the limit in force for the tests after it.
  setrlimit(RLIMIT_FSIZE, &before);
  signal(SIGXFSZ, old_handler);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), std::errc::file_too_large);
  EXPECT_EQ(content_of(file), "the old content");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"saved.pdf"});
}

}  // namespace
}  // namespace tally::app

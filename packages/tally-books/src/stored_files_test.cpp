#include "tally/books/stored_files.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace tally::books {

namespace {

namespace fs = std::filesystem;

class StoredFiles : public ::testing::Test {
protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("tally-stored-files-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "files" / "logos");
    touch(dir / "files" / "logos" / "a.png");
    touch(dir / "files" / "logos" / "a..b.png");
    touch(dir / "secret.txt");
  }
  void TearDown() override { fs::remove_all(dir); }
  static void touch(const fs::path& p) { std::ofstream(p) << "x"; }
  fs::path dir;
};

TEST_F(StoredFiles, ResolvesExistingFilesAndFolders) {
  auto logo = resolve_data_file(dir, "logos/a.png");
  ASSERT_TRUE(logo);
  EXPECT_EQ(*logo, dir / "files" / "logos" / "a.png");
  EXPECT_TRUE(resolve_data_file(dir, "logos"));
  // A link that stays inside resolves, and so does everything when files/ itself is a link.
  fs::create_symlink(dir / "files" / "logos" / "a.png", dir / "files" / "logos" / "in.png");
  EXPECT_EQ(resolve_data_file(dir, "logos/in.png"), dir / "files" / "logos" / "in.png");
  const fs::path moved = dir / "moved";
  fs::create_directories(moved);
  fs::rename(dir / "files", moved / "files");
  fs::create_directory_symlink(moved / "files", dir / "files");
  EXPECT_TRUE(resolve_data_file(dir, "logos/a.png"));
  EXPECT_TRUE(resolve_data_file(dir, "logos/in.png"));
}

TEST_F(StoredFiles, RefusesWhatIsNotAPlainRelativePathInside) {
  const std::string abs_secret = (dir / "secret.txt").string();
  // Links planted under files/ that lead out, to a file or through a folder, and one that dangles.
  fs::create_symlink(dir / "secret.txt", dir / "files" / "logos" / "out.png");
  fs::create_directory_symlink(dir, dir / "files" / "up");
  fs::create_symlink(dir / "nothing", dir / "files" / "logos" / "dangling.png");
  const char* refused[] = {"",          "../secret.txt", "logos/../../secret.txt", "logos/a..b.png",
                           "/etc/hostname", "\\logos\\a.png", "C:/logos/a.png",   "logos/missing.png",
                           abs_secret.c_str(), "logos/out.png", "up/secret.txt", "up", "logos/dangling.png"};
  for (const char* rel : refused) EXPECT_FALSE(resolve_data_file(dir, rel)) << rel;
  EXPECT_FALSE(resolve_data_file(dir, std::string_view("logos/a.png\0x", 13)));
}

// Only a regular file within the bound is read; a larger one is refused by its size, so a sparse
// 1 GiB file costs no reading at all.
TEST_F(StoredFiles, ReadsARegularFileWithinItsBoundOnly) {
  const fs::path logos = dir / "files" / "logos";
  std::ofstream(logos / "ten.png") << "0123456789";
  std::ofstream(logos / "big.png").close();
  ASSERT_EQ(::truncate((logos / "big.png").c_str(), off_t{1} << 30), 0);
  ASSERT_EQ(::mkfifo((logos / "pipe.png").c_str(), 0600), 0);
  fs::create_symlink(dir / "secret.txt", logos / "out.png");
  // The bytes, "none", or the error's text.
  const auto read = [&](const char* rel, std::uint64_t max) -> std::string {
    auto got = read_stored_file(dir, rel, max);
    if (!got) return "error: " + got.error().message();
    return *got ? **got : "none";
  };
  struct Case {
    const char* rel;
    std::uint64_t max;
    const char* want;
  };
  const Case cases[] = {
      {"logos/ten.png", 10, "0123456789"},
      {"logos/ten.png", 9, "error: File too large"},
      {"logos/big.png", max_logo_bytes, "error: File too large"},
      // Nothing to read: no file there, a folder, a pipe (never waited on), a link out of files/.
      {"logos/missing.png", max_logo_bytes, "none"},
      {"logos", max_logo_bytes, "none"},
      {"logos/pipe.png", max_logo_bytes, "none"},
      {"logos/out.png", max_logo_bytes, "none"},
      {"../secret.txt", max_logo_bytes, "none"},
  };
  for (const auto& c : cases) EXPECT_EQ(read(c.rel, c.max), c.want) << c.rel << " within " << c.max;
}

}  // namespace
}  // namespace tally::books

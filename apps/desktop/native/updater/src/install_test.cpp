/*
 * Exercises the replacement of an installed file on real files in a temporary directory. One test
 * goes through a symbolic link and expects success, the other passes targets that must be refused.
 * Both finish by listing the directory, so a leftover temporary file fails them even when the
 * returned result is right.
 */
#include "install.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "test_support.hpp"

namespace tally::app::updater {
namespace {

using namespace testing;

// Sorted because directory iteration has no fixed order. Dotfiles are listed too, which is what
// exposes a leftover ".tallyvane.update-..." file.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ReplaceFileAtomically, ReplacesTheFileBehindALinkAndKeepsItsPermissions) {
  TempDir dir;
  auto real = dir.path / "opt" / "tallyvane";
  fs::create_directories(real.parent_path());
  fs::create_directories(dir.path / "bin");
  write_file(real, "old");
  // Differs from the 0600 that mkostemp gives a new file, so the check below fails if the mode is
  // not copied.
  fs::permissions(real, fs::perms(0750));
  fs::create_symlink(real, dir.path / "bin" / "tallyvane");

  auto ok = replace_file_atomically(dir.path / "bin" / "tallyvane", bytes_of("new program"));
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_TRUE(fs::is_symlink(dir.path / "bin" / "tallyvane"));
  EXPECT_EQ(read_file(real), "new program");
  EXPECT_EQ(fs::status(real).permissions() & fs::perms::all, fs::perms(0750));
  EXPECT_EQ(names_in(real.parent_path()), std::vector<std::string>{"tallyvane"});
}

TEST(ReplaceFileAtomically, RefusesWhatIsNotAnInstalledFile) {
  TempDir dir;
  fs::create_directories(dir.path / "tallyvane");
  auto r = replace_file_atomically(dir.path / "tallyvane", bytes_of("new"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Could not install the update: " + (dir.path / "tallyvane").string() + " is not a regular file");

  // A missing path cannot be resolved, so the path as given is used and the stat on it fails. Both
  // refusals come before a temporary file is created.
  r = replace_file_atomically(dir.path / "missing", bytes_of("new"));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Could not install the update: cannot read")) << r.error();
  EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"tallyvane"});
}

}  // namespace
}  // namespace tally::app::updater

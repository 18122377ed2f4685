#include "tally/mail/password_box.hpp"

#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>

#include "base64.hpp"
#include "db_test_support.hpp"

namespace tally::mail {
namespace {

namespace fs = std::filesystem;

class Box : public ::testing::Test {
protected:
  store::testing::TempDir dir;
  fs::path key_file = dir.path() / "config" / "app.tallyvane.desktop" / "smtp-password.key";
  PasswordBox box{key_file};
};

TEST_F(Box, SealsAndOpens) {
  for (const char* password : {"hunter2", "", " p\u00E4ss w\u00F6rd ", "\"quoted\"\n"}) {
    auto sealed = box.seal(password, "smtp-3");
    ASSERT_TRUE(sealed) << sealed.error();
    EXPECT_EQ(box.open(*sealed, "smtp-3"), password);
    EXPECT_EQ(box.open(*sealed, "smtp-4"), std::nullopt);  // bound to its business
  }
  // Two seals of one password differ (fresh nonce).
  EXPECT_NE(box.seal("same", "smtp-1"), box.seal("same", "smtp-1"));
}

TEST_F(Box, KeyFileIsPrivate) {
  ASSERT_TRUE(box.seal("x", "smtp-1"));
  struct stat st {};
  ASSERT_EQ(::stat(key_file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32);
  ASSERT_EQ(::stat(key_file.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The same key is used again, not replaced.
  auto sealed = box.seal("again", "smtp-1");
  EXPECT_EQ(PasswordBox(key_file).open(*sealed, "smtp-1"), "again");
}

TEST_F(Box, FailsClosed) {
  auto sealed = box.seal("hunter2", "smtp-1");
  ASSERT_TRUE(sealed);
  const std::string raw = *base64_decode(*sealed);
  for (std::size_t i = 0; i < raw.size(); ++i) {
    std::string flipped = raw;
    flipped[i] = static_cast<char>(flipped[i] ^ 0x01);
    EXPECT_EQ(box.open(base64_encode(flipped), "smtp-1"), std::nullopt) << "byte " << i;
  }
  EXPECT_EQ(box.open("not base64!", "smtp-1"), std::nullopt);
  EXPECT_EQ(box.open(base64_encode(raw.substr(0, 20)), "smtp-1"), std::nullopt);

  // A key readable by others is not trusted.
  ASSERT_EQ(::chmod(key_file.c_str(), 0644), 0);
  EXPECT_EQ(box.open(*sealed, "smtp-1"), std::nullopt);
  EXPECT_FALSE(box.seal("new", "smtp-1"));  // and not silently replaced either
  ASSERT_EQ(::chmod(key_file.c_str(), 0600), 0);
  EXPECT_EQ(box.open(*sealed, "smtp-1"), "hunter2");

  // Without its key file the value cannot be opened; a new key does not open old values.
  fs::remove(key_file);
  EXPECT_EQ(box.open(*sealed, "smtp-1"), std::nullopt);
  ASSERT_TRUE(box.seal("other", "smtp-1"));
  EXPECT_EQ(box.open(*sealed, "smtp-1"), std::nullopt);

  // A link in place of the key file is not followed.
  fs::remove(key_file);
  std::ofstream(dir.path() / "elsewhere") << std::string(32, 'k');
  fs::create_symlink(dir.path() / "elsewhere", key_file);
  EXPECT_FALSE(box.seal("x", "smtp-1"));
}

TEST(PasswordKeyFile, ConfigFolder) {
  const char* old_xdg = std::getenv("XDG_CONFIG_HOME");
  const std::string saved = old_xdg ? old_xdg : "";
  ::setenv("XDG_CONFIG_HOME", "/cfg", 1);
  EXPECT_EQ(default_password_key_file("app.x"), fs::path("/cfg/app.x/smtp-password.key"));
  ::setenv("XDG_CONFIG_HOME", "relative", 1);  // ignored: not absolute
  const char* home = std::getenv("HOME");
  if (home && *home) {
    EXPECT_EQ(default_password_key_file("app.x"), fs::path(home) / ".config/app.x/smtp-password.key");
  }
  if (old_xdg) ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  else ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace tally::mail

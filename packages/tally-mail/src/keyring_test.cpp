// The password in a real Secret Service (GNOME Keyring on a private session bus, started by
// tests/with_keyring.sh; checked from outside with secret-tool), and the fallback when no session
// bus can be reached.
#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

#include "db_test_support.hpp"
#include "tally/books/settings.hpp"
#include "tally/mail/smtp_settings.hpp"

namespace tally::mail {
namespace {

constexpr const char* service = "app.tallyvane.desktop.test";

// What secret-tool finds for a business's entry ("" when nothing).
std::string secret_tool_lookup(std::int64_t business_id) {
  const std::string command =
      "secret-tool lookup service " + std::string(service) + " user smtp-" + std::to_string(business_id) + " 2>/dev/null";
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[256];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

class Keyring : public ::testing::Test {
protected:
  void SetUp() override {
    if (!std::getenv("TALLY_TEST_KEYRING")) GTEST_SKIP() << "runs under tests/with_keyring.sh (ctest tally_mail_keyring)";
  }
  store::testing::TempDir dir;
  store::Db database{store::testing::open_app_db(dir.path() / "t.db")};
  PasswordVault vault{secret_service_store(), service, PasswordBox(dir.path() / "config" / "key")};
  SmtpConfig config{.host = "smtp.example.com", .port = 587, .security = "starttls", .username = "jane",
                    .from_name = "", .from_email = "jane@example.com", .reply_to = std::nullopt, .bcc_self = false};
};

TEST_F(Keyring, PasswordLivesInTheSecretService) {
  ASSERT_TRUE(vault.store->reachable());
  ASSERT_TRUE(books::upsert_setting(database, 1, smtp_password_fallback_key, nlohmann::json{{"protected", "stale"}}));
  auto saved = save_smtp(database, vault, 1, config, std::string(" s3cret pw "));
  ASSERT_TRUE(saved) << saved.error().text();
  EXPECT_TRUE(saved->stored_in_keychain);
  EXPECT_EQ(secret_tool_lookup(1), " s3cret pw ");
  EXPECT_EQ(stored_smtp_password(database, vault, 1), " s3cret pw ");
  EXPECT_FALSE(books::get_setting(database, 1, smtp_password_fallback_key).value());  // the stale copy is gone

  // Replaced, not duplicated; another business keeps its own.
  ASSERT_TRUE(save_smtp(database, vault, 1, config, std::string("second")));
  ASSERT_TRUE(save_smtp(database, vault, 2, config, std::string("other")));
  EXPECT_EQ(secret_tool_lookup(1), "second");
  EXPECT_EQ(stored_smtp_password(database, vault, 2), "other");

  // The empty password removes the credential.
  auto cleared = save_smtp(database, vault, 1, config, std::string(""));
  ASSERT_TRUE(cleared);
  EXPECT_TRUE(cleared->stored_in_keychain);
  EXPECT_EQ(secret_tool_lookup(1), "");
  EXPECT_EQ(stored_smtp_password(database, vault, 1), "");
  EXPECT_EQ(secret_tool_lookup(2), "other");
}

TEST_F(Keyring, FindsACredentialStoredByAnotherTool) {
  ASSERT_EQ(std::system(("printf '%s' from-outside | secret-tool store --label=x service " + std::string(service) +
                         " user smtp-9").c_str()),
            0);
  EXPECT_EQ(stored_smtp_password(database, vault, 9), "from-outside");
  EXPECT_EQ(locate_smtp_password(database, vault, 9), PasswordLocation::keychain);
}

// Not under the keyring: a session bus that does not exist.
TEST(NoSessionBus, PasswordGoesToTheSealedFallback) {
  const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const std::string saved_address = old ? old : "";
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tallyvane-test-bus", 1);
  store::testing::TempDir dir;
  store::Db database{store::testing::open_app_db(dir.path() / "t.db")};
  PasswordVault vault{secret_service_store(), service, PasswordBox(dir.path() / "config" / "key")};
  EXPECT_FALSE(vault.store->reachable());
  SmtpConfig config{.from_email = "jane@example.com"};
  auto saved = save_smtp(database, vault, 1, config, std::string("hunter2"));
  ASSERT_TRUE(saved) << saved.error().text();
  EXPECT_FALSE(saved->stored_in_keychain);
  auto row = store::query_json_rows(*database.lock(), "SELECT value FROM settings WHERE key='smtp_password_fallback'", {});
  ASSERT_EQ(row->size(), 1u);
  EXPECT_EQ((*row)[0]["value"].get<std::string>().find("hunter2"), std::string::npos);
  EXPECT_EQ(stored_smtp_password(database, vault, 1), "hunter2");

  // One changed byte, or the key file gone: no password rather than a wrong one.
  std::string value = (*row)[0]["value"];
  const std::size_t mid = value.size() / 2;  // inside the sealed text
  value.replace(mid, 1, value.at(mid) == 'A' ? "B" : "A");
  ASSERT_TRUE(store::execute(*database.lock(), "UPDATE settings SET value=?1 WHERE key='smtp_password_fallback'", {value}));
  EXPECT_EQ(stored_smtp_password(database, vault, 1), "");
  ASSERT_TRUE(save_smtp(database, vault, 1, config, std::string("hunter3")));
  EXPECT_EQ(stored_smtp_password(database, vault, 1), "hunter3");
  std::filesystem::remove(vault.box.key_file());
  EXPECT_EQ(stored_smtp_password(database, vault, 1), "");

  if (old) ::setenv("DBUS_SESSION_BUS_ADDRESS", saved_address.c_str(), 1);
  else ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

}  // namespace
}  // namespace tally::mail

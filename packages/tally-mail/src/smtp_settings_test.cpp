// Saving and reading the SMTP settings and the password, with a credential store whose answers a
// test controls (the real Secret Service is tested in keyring_test.cpp).
#include "tally/mail/smtp_settings.hpp"

#include <map>

#include <gtest/gtest.h>

#include "db_test_support.hpp"
#include "tally/books/settings.hpp"

namespace tally::mail {
namespace {

using nlohmann::json;

// Keeps entries in a map under "service/user" and lets a test steer it through public members.
// refuse_set blocks writing alone, so reading and deleting still work, which is what the refused
// password test needs. An unreachable store keeps its entries and shows them again once reachable_
// is set back.
class MemoryStore : public CredentialStore {
public:
  bool reachable() override { return reachable_; }
  std::optional<std::string> get_password(const CredentialEntry& e) override {
    if (!reachable_) return std::nullopt;
    auto it = entries.find(e.service + "/" + e.user);
    return it == entries.end() ? std::nullopt : std::optional(it->second);
  }
  bool set_password(const CredentialEntry& e, std::string_view password) override {
    if (!reachable_ || refuse_set) return false;
    entries[e.service + "/" + e.user] = std::string(password);
    return true;
  }
  // False also when there was nothing to erase; save_smtp ignores the result.
  bool delete_credential(const CredentialEntry& e) override { return reachable_ && entries.erase(e.service + "/" + e.user) > 0; }

  bool reachable_ = true;
  bool refuse_set = false;
  std::map<std::string, std::string> entries;
};

// Members are built in the order declared and destroyed in reverse: dir has to exist before the
// database and the key path that use it, and store before the vault. The vault shares the store
// object, so a flag or entry changed through store takes effect in the next call under test.
class SmtpSettings : public ::testing::Test {
protected:
  store::testing::TempDir dir;
  store::Db database{store::testing::open_app_db(dir.path() / "t.db")};
  std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
  PasswordVault vault{store, "app.test", PasswordBox(dir.path() / "config" / "key")};
  // The blanks around host, username and from_email, the port 0 and the empty security are
  // deliberate: they show whether saving alters what it was given.
  SmtpConfig config{.host = " smtp.example.com ", .port = 0, .security = "", .username = " jane ",
                    .from_name = "Jane", .from_email = " jane@example.com", .reply_to = std::nullopt, .bcc_self = false};

  // Reads the column text directly, so tests can compare the exact stored form and not a parsed
  // one. A failed query looks the same as a missing row.
  std::optional<std::string> setting_text(const char* key, std::int64_t business = 1) {
    auto conn = database.lock();
    auto r = store::query_json_rows(*conn, "SELECT value FROM settings WHERE business_id=?1 AND key=?2", {business, key});
    return r && !r->empty() ? std::optional((*r)[0]["value"].get<std::string>()) : std::nullopt;
  }
  // The error text is evaluated only when the expectation fails, so error() is not called on a
  // successful result. After a failure the test goes on with a default SavedSmtp.
  SavedSmtp save(const std::optional<std::string>& password) {
    auto saved = save_smtp(database, vault, 1, config, password);
    EXPECT_TRUE(saved) << saved.error().text();
    return saved.value_or(SavedSmtp{});
  }
  std::string password() { return stored_smtp_password(database, vault, 1); }
};

TEST_F(SmtpSettings, ConfigIsStoredAsSent) {
  save(std::nullopt);
  EXPECT_EQ(setting_text("smtp"), R"({"host":" smtp.example.com ","port":0,"security":"","username":" jane ",)"
                                  R"("from_name":"Jane","from_email":" jane@example.com","reply_to":null,"bcc_self":false})");
  EXPECT_EQ(load_smtp_config(database, 1).value(), std::optional(config));
  // Business 2 has no row, which loads as empty and not as an error.
  EXPECT_EQ(load_smtp_config(database, 2).value(), std::nullopt);

  // Written with plain SQL because "not json" could not pass through a JSON value. The four cover
  // text that doesn't parse, two JSON values of the wrong type, and a port above 65535. The lock
  // is a temporary and is released before load_smtp_config runs.
  for (const char* stored : {"not json", "\"text\"", "5", "{\"port\":70000}"}) {
    ASSERT_TRUE(store::execute(*database.lock(), "UPDATE settings SET value=?1 WHERE key='smtp'", {stored}));
    auto loaded = load_smtp_config(database, 1);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, std::nullopt) << stored;
  }
}

TEST_F(SmtpSettings, ReadingTheRecord) {
  // A null error marks a value that must be read.
  struct Case { json value; const char* error; };
  // An object may lack fields and carry unknown ones such as "id". An array is taken by position
  // and may stop early, but the ninth element is one more than the eight fields. 65536 and -1 lie
  // just outside the range of a u16 on either side.
  const Case cases[] = {
      {json::parse(R"({"from_email":"a@b.c","id":7})"), nullptr},
      {json::parse(R"(["h", 25, "tls"])"), nullptr},
      {json::parse(R"(["h", 25, "tls", "u", "n", "e", null, true, "extra"])"), "invalid length 9, expected fewer elements in array"},
      {json::parse(R"({"port":65536})"), "invalid value: integer `65536`, expected u16"},
      {json::parse(R"({"port":-1})"), "invalid value: integer `-1`, expected u16"},
      {json::parse(R"({"port":587.5})"), "invalid type: floating point `587.5`, expected u16"},
      {json::parse(R"({"port":"587"})"), "invalid type: string \"587\", expected u16"},
      {json::parse(R"({"host":null})"), "invalid type: null, expected a string"},
      {json::parse(R"({"bcc_self":1})"), "invalid type: integer `1`, expected a boolean"},
      {json("smtp"), "invalid type: string \"smtp\", expected struct SmtpConfig"},
  };
  for (const auto& c : cases) {
    auto read = read_smtp_config(c.value);
    if (c.error) {
      ASSERT_FALSE(read) << c.value;
      EXPECT_EQ(read.error(), c.error);
    } else {
      EXPECT_TRUE(read) << c.value << ": " << read.error();
    }
  }
  // Zero is inside the range, so it is read as it stands and not replaced by a default.
  EXPECT_EQ(read_smtp_config(json::parse(R"({"port":0})"))->port, 0);
}

// Neither address holds an "@". A password is passed along so that the empty store at the end
// proves the refusal came before the password step as well as before the settings row.
TEST_F(SmtpSettings, SenderAddressIsRequiredBeforeAnythingIsWritten) {
  for (const char* from : {"", "jane.example.com"}) {
    config.from_email = from;
    auto saved = save_smtp(database, vault, 1, config, std::string("pw"));
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().text(), "Enter the email address you send from");
  }
  EXPECT_EQ(setting_text("smtp"), std::nullopt);
  EXPECT_TRUE(store->entries.empty());
}

// Each address is checked as a send would check it, so that no stored setting fails every send.
TEST_F(SmtpSettings, AddressesThatNoSendWouldTakeAreRefused) {
  // The expected error repeats the address exactly as given, line breaks included.
  struct Case { const char* from; std::optional<std::string> reply_to; const char* error; };
  const Case cases[] = {
      {"jane@example.com", "billing@example.com\r\nBcc: eve@example.com", "Invalid email address: billing@example.com\r\nBcc: eve@example.com"},
      {"jane@example.com", "billing@exa\nmple.com", "Invalid email address: billing@exa\nmple.com"},
      {"jane@example.com", "billing", "Invalid email address: billing"},
      {"jane@example.com\r\nBcc: eve@example.com", std::nullopt, "Invalid email address: jane@example.com\r\nBcc: eve@example.com"},
      {"jane doe@example.com", std::nullopt, "Invalid email address: jane doe@example.com"},
      {"@example.com", std::nullopt, "Invalid email address: @example.com"},
  };
  for (const auto& [from, reply_to, error] : cases) {
    config.from_email = from;
    config.reply_to = reply_to;
    auto saved = save_smtp(database, vault, 1, config, std::string("pw"));
    ASSERT_FALSE(saved) << from;
    EXPECT_EQ(saved.error().text(), error);
  }
  EXPECT_EQ(setting_text("smtp"), std::nullopt);
  EXPECT_TRUE(store->entries.empty());

  // Blank means none; addresses as the send trims and reads them are kept as typed.
  for (std::optional<std::string> reply_to : {std::optional<std::string>(" \t"), std::optional<std::string>(" billing@example.com\r\n")}) {
    // The last round above left a bad from_email in config, so a good one is set again here.
    config.from_email = " jane@example.com ";
    config.reply_to = reply_to;
    EXPECT_TRUE(save_smtp(database, vault, 1, config, std::nullopt)) << *reply_to;
  }
}

TEST_F(SmtpSettings, PasswordInTheStore) {
  // The inner and outer blanks must survive, since a password is not trimmed.
  SavedSmtp saved = save(" p w ");
  EXPECT_TRUE(saved.stored_in_keychain);
  EXPECT_EQ(saved.location, PasswordLocation::keychain);
  EXPECT_EQ(store->entries, (std::map<std::string, std::string>{{"app.test/smtp-1", " p w "}}));
  EXPECT_EQ(password(), " p w ");
  EXPECT_EQ(setting_text("smtp_password_fallback"), std::nullopt);

  // Saving without a password keeps it and says where it is.
  saved = save(std::nullopt);
  EXPECT_TRUE(saved.stored_in_keychain);
  EXPECT_EQ(saved.location, PasswordLocation::keychain);
  EXPECT_EQ(password(), " p w ");

  // The empty password removes it from both places.
  ASSERT_TRUE(books::upsert_setting(database, 1, "smtp_password_fallback", json{{"protected", "stale"}}));
  // The row planted above is not a sealed value. Removing the password does not open it first, so
  // that makes no difference.
  saved = save("");
  EXPECT_TRUE(saved.stored_in_keychain);
  EXPECT_EQ(saved.location, PasswordLocation::none);
  EXPECT_TRUE(store->entries.empty());
  EXPECT_EQ(setting_text("smtp_password_fallback"), std::nullopt);
  EXPECT_EQ(password(), "");
}

TEST_F(SmtpSettings, FallbackWithoutAStore) {
  // With the store out of reach smtp_credential_entry gives nothing, and save_smtp goes straight
  // to the sealed row.
  store->reachable_ = false;
  SavedSmtp saved = save("hunter2");
  EXPECT_FALSE(saved.stored_in_keychain);
  EXPECT_EQ(saved.location, PasswordLocation::fallback);
  const auto row = setting_text("smtp_password_fallback");
  ASSERT_TRUE(row);
  // The row's raw text must not contain the password in the clear.
  EXPECT_EQ(row->find("hunter2"), std::string::npos);
  EXPECT_TRUE(json::parse(*row)["protected"].is_string());
  EXPECT_EQ(json::parse(*row).size(), 1u);
  EXPECT_EQ(password(), "hunter2");

  // Here the place is found by opening the row again, not remembered from the save before.
  saved = save(std::nullopt);
  EXPECT_FALSE(saved.stored_in_keychain);
  EXPECT_EQ(saved.location, PasswordLocation::fallback);

  // The empty password without a store: the sealed empty text, so nothing is there to log in with.
  saved = save("");
  EXPECT_FALSE(saved.stored_in_keychain);
  EXPECT_EQ(saved.location, PasswordLocation::none);
  EXPECT_TRUE(json::parse(*setting_text("smtp_password_fallback"))["protected"].is_string());
  EXPECT_EQ(password(), "");
  // The row still exists, but it opens to an empty text, which counts as no password.
  EXPECT_EQ(save(std::nullopt).location, PasswordLocation::none);
}

// The store stays reachable throughout, so it is still asked first when reading. Had "old" been
// left there, the last check would get it in place of "new".
TEST_F(SmtpSettings, StoreRefusingANewPasswordDropsTheOldOne) {
  ASSERT_TRUE(save("old").stored_in_keychain);
  store->refuse_set = true;
  SavedSmtp saved = save("new");
  EXPECT_FALSE(saved.stored_in_keychain);
  EXPECT_EQ(saved.location, PasswordLocation::fallback);
  EXPECT_TRUE(store->entries.empty());
  EXPECT_EQ(password(), "new");
}

TEST_F(SmtpSettings, WhichPasswordIsRead) {
  store->reachable_ = false;
  save("from fallback");
  // The store now answers but has no entry for this business, so reading falls through to the row
  // saved while it was away.
  store->reachable_ = true;
  EXPECT_EQ(password(), "from fallback");
  store->entries["app.test/smtp-1"] = "from store";  // the store wins
  EXPECT_EQ(password(), "from store");
  store->entries["app.test/smtp-1"] = "";            // also when its password is empty
  EXPECT_EQ(password(), "");
  EXPECT_EQ(locate_smtp_password(database, vault, 1), PasswordLocation::none);
  // Emptied so that the reads below reach the fallback row; the empty entry would hide it and let
  // them pass for the wrong reason.
  store->entries.clear();

  // A plain-text value in the fallback row is never used as a password.
  ASSERT_TRUE(books::upsert_setting(database, 1, "smtp_password_fallback", json("plain text")));
  EXPECT_EQ(password(), "");
  // Each value stops at a different check in fallback_password: 5 is not an object, the empty
  // object has no "protected", 7 is not a string, and "%%%" does not open.
  for (const json& bad : {json(5), json::object(), json{{"protected", 7}}, json{{"protected", "%%%"}}}) {
    ASSERT_TRUE(books::upsert_setting(database, 1, "smtp_password_fallback", bad));
    EXPECT_EQ(password(), "") << bad;
  }
  // A sealed value copied from another business does not open here.
  store->reachable_ = false;
  // This value is sealed for "smtp-2" and then opened for "smtp-1", which fails. The last line
  // opens it as business 2, showing that the value itself is good and that only the business
  // differs.
  ASSERT_TRUE(save_smtp(database, vault, 2, config, std::string("two's")));
  ASSERT_TRUE(books::upsert_setting(database, 1, "smtp_password_fallback", json::parse(*setting_text("smtp_password_fallback", 2))));
  EXPECT_EQ(password(), "");
  EXPECT_EQ(stored_smtp_password(database, vault, 2), "two's");
}

}  // namespace
}  // namespace tally::mail

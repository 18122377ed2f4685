// Where a business's SMTP settings and password are kept, and the operations behind get_smtp,
// save_smtp and every send: the configuration in the setting "smtp", the password in the
// credential store, or else sealed (never in the clear) in the setting "smtp_password_fallback"
// as {"protected": "<sealed text>"}. A password in the store always wins over a fallback value.
//
// Each database step takes the lock for its one statement; store calls and sealing run without
// it.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tally/store/db.hpp"
#include "tally/store/error.hpp"
#include "tally/mail/credential_store.hpp"
#include "tally/mail/password_box.hpp"
#include "tally/mail/smtp_config.hpp"

namespace tally::mail {

// The setting key of the protected fallback password.
inline constexpr std::string_view smtp_password_fallback_key = "smtp_password_fallback";

// The two places a password may live.
struct PasswordVault {
  std::shared_ptr<CredentialStore> store;
  std::string service;  // the application identifier
  PasswordBox box;
};

// The credential-store entry of a business (user "smtp-{id}"); none when no store answers.
std::optional<CredentialEntry> smtp_credential_entry(const PasswordVault& vault, std::int64_t business_id);

// The stored configuration; none when there is no row or it does not read as an SmtpConfig.
// Only a failing query is an error.
[[nodiscard]] std::expected<std::optional<SmtpConfig>, store::DbError> load_smtp_config(store::Db& db, std::int64_t business_id);

// The password to log in with: the store's, else the fallback's, else "". Never fails; a fallback
// value that is not sealed (plain text) is not used.
std::string stored_smtp_password(store::Db& db, const PasswordVault& vault, std::int64_t business_id);

enum class PasswordLocation { keychain, fallback, none };
std::string_view password_location_name(PasswordLocation location);  // "keychain", "fallback", "none"

// Where the password of a business is now: the store (a non-empty password there), the fallback
// (a non-empty password that opens), or nowhere.
PasswordLocation locate_smtp_password(store::Db& db, const PasswordVault& vault, std::int64_t business_id);

struct SavedSmtp {
  bool stored_in_keychain = false;  // false exactly when the password went to (or stays in) the fallback
  PasswordLocation location = PasswordLocation::none;
};

// save_smtp: refuses a from_email without "@" ("Enter the email address you send from"), then a
// from_email, or a reply_to that is not blank, that does not read as a mailbox ("Invalid email
// address: {}" with the text as given), before writing anything; writes the configuration, then
// handles the password:
//   none given        nothing changes; the answer says where the stored password is
//   non-empty         into the store, removing the fallback; when the store refuses, the store's
//                     old entry is removed and the password is sealed into the fallback
//   empty             the store's credential and the fallback are removed (without a store: the
//                     sealed empty text goes to the fallback)
[[nodiscard]] std::expected<SavedSmtp, store::DbError> save_smtp(store::Db& db, const PasswordVault& vault, std::int64_t business_id,
                                                const SmtpConfig& config, const std::optional<std::string>& password);

}  // namespace tally::mail

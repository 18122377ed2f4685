// Reading and saving the SMTP settings and the password.
#include "tally/mail/smtp_settings.hpp"

#include "tally/core/text.hpp"
#include "tally/mail/mailbox.hpp"

#include "tally/store/row.hpp"
#include "tally/books/settings.hpp"

namespace tally::mail {
namespace {

// Business 1 gives "smtp-1". The same text names the credential store entry and is passed to seal
// and open, so a changed format would leave both stored entries and sealed values out of reach.
std::string entry_user(std::int64_t business_id) { return "smtp-" + std::to_string(business_id); }

// The fallback's password when its row holds a sealed value that opens; none otherwise.
std::optional<std::string> fallback_password(store::Db& db, const PasswordVault& vault, std::int64_t business_id) {
  auto stored = books::get_setting(db, business_id, smtp_password_fallback_key);
  // Three cases end here: the read failed, there is no row, or the row holds JSON that is not an
  // object. The caller can't tell them apart and sees no password.
  if (!stored || !*stored || !(*stored)->is_object()) return std::nullopt;
  const auto it = (*stored)->find("protected");
  if (it == (*stored)->end() || !it->is_string()) return std::nullopt;
  auto plain = vault.box.open(it->get_ref<const std::string&>(), entry_user(business_id));
  if (!plain || !store::is_valid_utf8(*plain)) return std::nullopt;
  return plain;
}

// Seals before it touches the database, so a failed seal leaves the earlier row as it was. An
// empty password is sealed and written like any other.
[[nodiscard]] std::expected<void, store::DbError> write_fallback(store::Db& db, const PasswordVault& vault, std::int64_t business_id,
                                                std::string_view password) {
  auto sealed = vault.box.seal(password, entry_user(business_id));
  if (!sealed) return std::unexpected(store::DbError::message("Could not protect the password: " + sealed.error()));
  return books::upsert_setting(db, business_id, smtp_password_fallback_key, nlohmann::json{{"protected", *sealed}});
}

}  // namespace

// No value tells the callers to work with the fallback row. Reachability is asked anew on each
// call, so two calls can give different answers.
std::optional<CredentialEntry> smtp_credential_entry(const PasswordVault& vault, std::int64_t business_id) {
  if (!vault.store || !vault.store->reachable()) return std::nullopt;
  return CredentialEntry{vault.service, entry_user(business_id)};
}

// A failed database read is an error, while a missing row and a value that read_smtp_config
// refuses both give an empty optional. A stored port of 70000 therefore reads as no settings.
[[nodiscard]] std::expected<std::optional<SmtpConfig>, store::DbError> load_smtp_config(store::Db& db, std::int64_t business_id) {
  auto stored = books::get_setting(db, business_id, "smtp");
  if (!stored) return std::unexpected(stored.error());
  if (!*stored) return std::optional<SmtpConfig>{};
  auto config = read_smtp_config(**stored);
  if (!config) return std::optional<SmtpConfig>{};
  return std::optional<SmtpConfig>{std::move(*config)};
}

// The fallback is tried when there is no entry to ask for or the store returns nothing. An empty
// password in the store counts as an answer and ends the search.
std::string stored_smtp_password(store::Db& db, const PasswordVault& vault, std::int64_t business_id) {
  if (auto entry = smtp_credential_entry(vault, business_id)) {
    if (auto password = vault.store->get_password(*entry)) return std::move(*password);
  }
  return fallback_password(db, vault, business_id).value_or("");
}

std::string_view password_location_name(PasswordLocation location) {
  switch (location) {
    case PasswordLocation::keychain: return "keychain";
    case PasswordLocation::fallback: return "fallback";
    case PasswordLocation::none: return "none";
  }
  return "none";
}

// Follows the same order as stored_smtp_password. Keep the two in step, or the reported place will
// not be the one the password is read from.
PasswordLocation locate_smtp_password(store::Db& db, const PasswordVault& vault, std::int64_t business_id) {
  if (auto entry = smtp_credential_entry(vault, business_id)) {
    // A password in the store hides any fallback value, also an empty one.
    if (auto password = vault.store->get_password(*entry)) return password->empty() ? PasswordLocation::none : PasswordLocation::keychain;
  }
  auto fallback = fallback_password(db, vault, business_id);
  return fallback && !fallback->empty() ? PasswordLocation::fallback : PasswordLocation::none;
}

[[nodiscard]] std::expected<SavedSmtp, store::DbError> save_smtp(store::Db& db, const PasswordVault& vault, std::int64_t business_id,
                                                const SmtpConfig& config, const std::optional<std::string>& password) {
  // Comes before the mailbox check so that a text without "@" gets this plainer message;
  // "@example.com" passes here and is refused below.
  if (config.from_email.find('@') == std::string::npos)
    return std::unexpected(store::DbError::message("Enter the email address you send from"));
  // Every send checks both addresses as a mailbox; a text that fails there (a line break in
  // reply_to, say) would otherwise be stored and make every later send fail. Refused now, with
  // the text the send would give.
  if (auto from = parse_mailbox(std::nullopt, config.from_email); !from)
    return std::unexpected(store::DbError::message(from.error().text));
  if (config.reply_to && !core::trim(*config.reply_to).empty()) {
    if (auto reply_to = parse_mailbox(std::nullopt, *config.reply_to); !reply_to)
      return std::unexpected(store::DbError::message(reply_to.error().text));
  }
  // The settings row goes first: if this write fails, the password is left untouched in both
  // places.
  if (auto written = books::upsert_setting_text(db, business_id, "smtp", stored_smtp_config_text(config)); !written)
    return std::unexpected(written.error());

  // No password means "leave it as it is", unlike the empty one, which removes it. With none
  // stored anywhere the result is location none and stored_in_keychain true.
  if (!password) {
    const PasswordLocation where = locate_smtp_password(db, vault, business_id);
    return SavedSmtp{.stored_in_keychain = where != PasswordLocation::fallback, .location = where};
  }

  // Dereferences password, so it may run only after the return above has dealt with the missing
  // one.
  const auto to_fallback = [&]() -> std::expected<SavedSmtp, store::DbError> {
    if (auto w = write_fallback(db, vault, business_id, *password); !w) return std::unexpected(w.error());
    return SavedSmtp{.stored_in_keychain = false,
                     .location = password->empty() ? PasswordLocation::none : PasswordLocation::fallback};
  };
  const auto entry = smtp_credential_entry(vault, business_id);
  if (!entry) return to_fallback();

  if (password->empty()) {
    (void)vault.store->delete_credential(*entry);  // also when there was none
    // The row must go too: with the store entry deleted, a reader would fall through to an old
    // fallback value.
    if (auto d = books::delete_smtp_password_fallback(db, business_id); !d) return std::unexpected(d.error());
    return SavedSmtp{.stored_in_keychain = true, .location = PasswordLocation::none};
  }
  if (vault.store->set_password(*entry, *password)) {
    // Without this the earlier fallback password would come back as soon as the store could not be
    // reached.
    if (auto d = books::delete_smtp_password_fallback(db, business_id); !d) return std::unexpected(d.error());
    return SavedSmtp{.stored_in_keychain = true, .location = PasswordLocation::keychain};
  }
  // The store refused the new password. An old one left there would still win over the
  // fallback, so it goes.
  (void)vault.store->delete_credential(*entry);
  return to_fallback();
}

}  // namespace tally::mail

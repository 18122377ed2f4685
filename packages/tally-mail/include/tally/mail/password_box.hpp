// The protected form of an SMTP password kept in the database when no credential store takes it:
// AES-256-GCM under a random key that lives in a file of the user's configuration folder
// ($XDG_CONFIG_HOME/<application identifier>/, mode 0600 in a 0700 folder). The key never lies
// beside the data, so a backup of the data folder carries no key that opens its passwords, and the
// sealed text is only of use to this user on this machine.
//
// Sealed text: standard base64 of version byte 1, a 12-byte nonce, the ciphertext and the 16-byte
// tag; the context (such as "smtp-3") is authenticated with it, so a value copied to another
// business does not open.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tally::mail {

class PasswordBox {
public:
  explicit PasswordBox(std::filesystem::path key_file) : key_file_(std::move(key_file)) {}

  // Creates the key file on first use. Fails (with the reason) rather than store anything in the
  // clear.
  [[nodiscard]] std::expected<std::string, std::string> seal(std::string_view plain, std::string_view context) const;
  // None when the key file is missing or not this user's private file, the text is not ours, or
  // any byte was changed.
  std::optional<std::string> open(std::string_view sealed, std::string_view context) const;

  const std::filesystem::path& key_file() const { return key_file_; }

private:
  std::filesystem::path key_file_;
};

// $XDG_CONFIG_HOME (an absolute one; else ~/.config) / identifier / "smtp-password.key"; none
// without a home folder.
std::optional<std::filesystem::path> default_password_key_file(std::string_view app_identifier);

}  // namespace tally::mail

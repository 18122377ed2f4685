// The desktop's credential store, where the SMTP password of a business lives: the Secret Service
// (GNOME Keyring, KWallet …) through libsecret. An entry is addressed by a service name (the
// application identifier) and a user name ("smtp-3" for business 3). The program relies only on
// whether each call succeeded.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tally::mail {

struct CredentialEntry {
  std::string service;
  std::string user;
};

class CredentialStore {
public:
  virtual ~CredentialStore() = default;
  // Whether a store answers at all; without one there is no entry to open.
  virtual bool reachable() = 0;
  // The stored password; none when there is no credential or the store failed.
  virtual std::optional<std::string> get_password(const CredentialEntry& entry) = 0;
  virtual bool set_password(const CredentialEntry& entry, std::string_view password) = 0;
  virtual bool delete_credential(const CredentialEntry& entry) = 0;
};

// The Secret Service on the session bus. Each call blocks its thread while the store answers
// (which may include the desktop asking the user to unlock the keyring).
std::shared_ptr<CredentialStore> secret_service_store();

// A store that is never reachable: the password always goes to the protected fallback.
std::shared_ptr<CredentialStore> unreachable_credential_store();

}  // namespace tally::mail

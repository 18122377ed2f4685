// The Secret Service through libsecret's simple password calls.
#include "tally/mail/credential_store.hpp"

#include <libsecret/secret.h>

namespace tally::mail {
namespace {

// Items are matched on the two attributes alone, so that an entry written by another tool under
// the same service and user name is found too.
const SecretSchema* password_schema() {
  // The attribute names must stay equal to the "service" and "user" passed by the lookup, store
  // and clear calls below, as libsecret checks those against the schema. The row with the null
  // name ends the list.
  static const SecretSchema schema = {
      "app.tallyvane.desktop.SmtpPassword",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"user", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

// Turns libsecret's results into plain answers. Every call blocks until the service replies, since
// no cancellable is passed, and each GError is freed here, so callers learn that something failed
// but not why.
class SecretServiceStore : public CredentialStore {
public:
  bool reachable() override {
    GError* error = nullptr;
    // Opening a session is a real call: it fails when no service owns the name on the bus.
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    if (error) g_error_free(error);
    if (!service) return false;
    // The call returned a reference of its own, which has to be given back; only the fact that a
    // service came back matters here.
    g_object_unref(service);
    return true;
  }

  std::optional<std::string> get_password(const CredentialEntry& entry) override {
    GError* error = nullptr;
    // The attribute list is variadic and needs its closing nullptr. No matching entry gives null
    // without an error, while a failed call sets the error; both become nullopt, so the caller
    // cannot tell them apart.
    gchar* password = secret_password_lookup_sync(password_schema(), nullptr, &error, "service", entry.service.c_str(),
                                                  "user", entry.user.c_str(), nullptr);
    if (error) {
      g_error_free(error);
      if (password) secret_password_free(password);
      return std::nullopt;
    }
    if (!password) return std::nullopt;
    // The text must be copied before the next line releases the buffer.
    std::string out(password);
    secret_password_free(password);  // wipes the store's copy
    return out;
  }

  bool set_password(const CredentialEntry& entry, std::string_view password) override {
    const std::string label = "Tallyvane SMTP password (" + entry.user + ")";
    // A string_view need not end in NUL, and libsecret takes a C string, hence the copy.
    const std::string value(password);
    GError* error = nullptr;
    // libsecret updates an item whose attributes match, so saving a second time replaces the
    // password instead of adding an entry.
    const gboolean ok = secret_password_store_sync(password_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                   value.c_str(), nullptr, &error, "service", entry.service.c_str(),
                                                   "user", entry.user.c_str(), nullptr);
    if (error) g_error_free(error);
    return ok && !error;
  }

  bool delete_credential(const CredentialEntry& entry) override {
    GError* error = nullptr;
    // The result is also false when nothing matched, so false from this method does not by itself
    // mean that the store failed.
    const gboolean removed = secret_password_clear_sync(password_schema(), nullptr, &error, "service",
                                                        entry.service.c_str(), "user", entry.user.c_str(), nullptr);
    if (error) {
      g_error_free(error);
      return false;
    }
    return removed;
  }
};

// Stands in where no store can be used: each method gives the failure answer at once, so callers
// can run their normal path without testing for a null store.
class UnreachableStore : public CredentialStore {
public:
  bool reachable() override { return false; }
  std::optional<std::string> get_password(const CredentialEntry&) override { return std::nullopt; }
  bool set_password(const CredentialEntry&, std::string_view) override { return false; }
  bool delete_credential(const CredentialEntry&) override { return false; }
};

}  // namespace

// Creating the store does not contact the service; the first contact is made by the method called
// on it.
std::shared_ptr<CredentialStore> secret_service_store() { return std::make_shared<SecretServiceStore>(); }
std::shared_ptr<CredentialStore> unreachable_credential_store() { return std::make_shared<UnreachableStore>(); }

}  // namespace tally::mail

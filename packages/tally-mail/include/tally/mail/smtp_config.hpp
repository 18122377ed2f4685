// SmtpConfig: the SMTP account of one business, stored as the setting "smtp" exactly as the page
// sent it (nothing trimmed or normalised; the transport trims the host and the user name when it
// uses them). The password is never part of it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include <nlohmann/json.hpp>

#include "tally/records/records.hpp"

namespace tally::mail {

struct SmtpConfig {
  std::string host;                     // empty after trimming: mail is not set up
  std::uint16_t port = 0;               // 0 means 587
  std::string security;                 // "tls" implicit TLS, "none" plain, anything else STARTTLS
  std::string username;                 // blank: no authentication
  std::string from_name;
  std::string from_email;
  std::optional<std::string> reply_to;  // absent or null: none
  bool bcc_self = false;                // copy every message to from_email, in the envelope only

  static constexpr std::string_view record_name = "SmtpConfig";
  static constexpr auto fields() {
    using records::field;
    return std::tuple{field("host", &SmtpConfig::host),           field("port", &SmtpConfig::port),
                      field("security", &SmtpConfig::security),   field("username", &SmtpConfig::username),
                      field("from_name", &SmtpConfig::from_name), field("from_email", &SmtpConfig::from_email),
                      field("reply_to", &SmtpConfig::reply_to),   field("bcc_self", &SmtpConfig::bcc_self)};
  }
  bool operator==(const SmtpConfig&) const = default;
};

// An object (members by name, others ignored, missing ones at their defaults) or an array of the
// members in order; the failure text names "struct SmtpConfig".
[[nodiscard]] records::Read<SmtpConfig> read_smtp_config(const nlohmann::json& value);

// The stored text: compact JSON with the eight members in declaration order.
std::string stored_smtp_config_text(const SmtpConfig& config);

// The configuration as a reply value (members in ascending byte order, like every reply).
nlohmann::json smtp_config_json(const SmtpConfig& config);

}  // namespace tally::mail

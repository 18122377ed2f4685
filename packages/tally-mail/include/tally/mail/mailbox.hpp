// Addresses: splitting the recipient text of the compose dialog, and checking one mailbox before
// anything is sent. Addresses are kept as entered (trimmed): an internationalised local part or
// domain is allowed and written unconverted.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tally/mail/mail_error.hpp"

namespace tally::mail {

struct Mailbox {
  std::optional<std::string> name;  // the display name; only the sender has one
  std::string address;              // trimmed, otherwise as entered

  bool operator==(const Mailbox&) const = default;
};

// Splits at every ",", ";" and line feed, trims Unicode white space from each piece and drops the
// empty ones. "a@x.com; b@y.com\r\n" gives two entries.
std::vector<std::string> split_addresses(std::string_view text);

// Checks `address` as a dot-atom or quoted local part, "@", and a domain name (internationalised
// names pass through IDNA) or an address literal. The failure is `invalid` with
// "Invalid email address: {}" holding `address` exactly as passed. A blank `name` gives none.
[[nodiscard]] std::expected<Mailbox, MailError> parse_mailbox(std::optional<std::string_view> name, std::string_view address);

}  // namespace tally::mail

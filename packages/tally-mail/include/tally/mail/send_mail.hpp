// send_mail: the only way the program sends mail. Every address is checked and the whole message
// built before any connection is opened; then one transport sends it once.
#pragma once

#include <chrono>
#include <expected>
#include <string_view>

#include "tally/mail/mail_error.hpp"
#include "tally/mail/message.hpp"
#include "tally/mail/smtp_config.hpp"
#include "tally/mail/smtp_transport.hpp"

namespace tally::mail {

// The checked message: its wire form and its envelope.
struct PreparedMessage {
  std::string data;
  Envelope envelope;
};

// Steps before the network: "No recipient email address" for an empty To list, then the sender,
// Reply-To, To and Cc addresses in that order ("Invalid email address: {}" with the first bad
// one), then the MIME message. The envelope is the sender, then To, Cc and, with bcc_self, the
// sender again.
[[nodiscard]] std::expected<PreparedMessage, MailError> prepare_message(const SmtpConfig& config, const OutgoingEmail& email,
                                                          std::chrono::system_clock::time_point date);

// Prepares the message, builds the transport and sends. A failure of the send is `send` holding
// friendly_smtp_error of the client's text.
[[nodiscard]] std::expected<void, MailError> send_mail(const SmtpConfig& config, std::string_view password, OutgoingEmail email,
                                         const TransportOptions& options = {});

}  // namespace tally::mail

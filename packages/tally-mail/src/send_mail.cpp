// Checking, building and sending one message.
#include "tally/mail/send_mail.hpp"

#include "tally/core/text.hpp"

namespace tally::mail {

// Checks run in a fixed order and the first failure is returned: an empty To list, the sender,
// Reply-To, then each To and Cc entry. The message is built only after all pass, with trimmed
// addresses and a fresh boundary. The date is a parameter so that callers can fix it.
[[nodiscard]] std::expected<PreparedMessage, MailError> prepare_message(const SmtpConfig& config, const OutgoingEmail& email,
                                                          std::chrono::system_clock::time_point date) {
  if (email.to.empty()) return std::unexpected(MailError::invalid("No recipient email address"));
  auto from = parse_mailbox(config.from_name, config.from_email);
  if (!from) return std::unexpected(from.error());

  MessageHeaders headers{.from = *from, .reply_to = std::nullopt, .to = {}, .cc = {}, .subject = email.subject};
  if (config.reply_to && !core::trim(*config.reply_to).empty()) {
    auto reply_to = parse_mailbox(std::nullopt, *config.reply_to);
    if (!reply_to) return std::unexpected(reply_to.error());
    headers.reply_to = reply_to->address;
  }
  Envelope envelope{.from = from->address, .to = {}};
  // To goes before Cc, and each address is added to its header list and the envelope together.
  // Duplicates stay.
  for (const auto* list : {&email.to, &email.cc}) {
    for (const std::string& entry : *list) {
      auto box = parse_mailbox(std::nullopt, entry);
      if (!box) return std::unexpected(box.error());
      (list == &email.to ? headers.to : headers.cc).push_back(box->address);
      envelope.to.push_back(box->address);
    }
  }
  // Added to the envelope alone, so no header shows the copy.
  if (config.bcc_self) envelope.to.push_back(from->address);

  return PreparedMessage{.data = build_mime_message(headers, email.body, email.attachments, date, random_boundary()),
                         .envelope = std::move(envelope)};
}

[[nodiscard]] std::expected<void, MailError> send_mail(const SmtpConfig& config, std::string_view password, OutgoingEmail email,
                                         const TransportOptions& options) {
  auto prepared = prepare_message(config, email, std::chrono::system_clock::now());
  // A bad address is reported here, before the transport settings are looked at or a server is
  // contacted.
  if (!prepared) return std::unexpected(prepared.error());
  auto transport = build_smtp_transport(config, password, options);
  if (!transport) return std::unexpected(transport.error());
  if (auto sent = transport->send(prepared->envelope, prepared->data); !sent)
    return std::unexpected(MailError::send(friendly_smtp_error(sent.error())));
  return {};
}

}  // namespace tally::mail

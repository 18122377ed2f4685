// MailError: the error of the mail package. Its kind decides how a command shows it: an
// `invalid` message or configuration is refused before anything touches the network and is shown
// as it is; a `send` failure came from the SMTP client or the server and is shown after "Could not
// send email: ".
#pragma once

#include <string>
#include <utility>

namespace tally::mail {

struct MailError {
  enum class Kind { invalid, send };

  Kind kind = Kind::invalid;
  std::string text;

  static MailError invalid(std::string text) { return {Kind::invalid, std::move(text)}; }
  static MailError send(std::string text) { return {Kind::send, std::move(text)}; }

  // The text a command replies with and the e-mail log keeps.
  std::string display_text() const { return kind == Kind::send ? "Could not send email: " + text : text; }

  bool operator==(const MailError&) const = default;
};

}  // namespace tally::mail

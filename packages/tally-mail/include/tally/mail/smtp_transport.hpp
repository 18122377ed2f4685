// The SMTP transport: settings taken from a business's SmtpConfig and password, and the two
// operations the program performs with them, sending one message and testing the connection.
// Each operation opens one connection (TCP, TLS from the first byte or after STARTTLS, greeting,
// EHLO, login), runs, and ends it with QUIT; nothing is kept between operations.
//
// Failures are the SMTP client's texts, which reach the user after "Could not send email: ":
//   "transient error (451): <server text>"     a 4xx reply
//   "permanent error (535): <server text>"     a 5xx reply
//   "response error: <what was wrong>"          a reply that is not SMTP
//   "internal client error: <reason>"           the client refused to go on
//   "Connection error: <cause>"                 no connection could be opened
//   "network error: <cause>"                    reading or writing failed, or the reply time
//                                               limit passed
//   "tls error: <cause>"                        the handshake or the certificate check failed
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tally/mail/mail_error.hpp"
#include "tally/mail/smtp_config.hpp"

namespace tally::mail {

// Time limits of every operation; the program uses the defaults, tests shorten them.
struct TransportOptions {
  // For each attempt to open the TCP connection to one address of the host.
  std::chrono::milliseconds connect_timeout{30'000};
  // For each reply of the server once the connection is open (and for the TLS handshake).
  std::chrono::milliseconds reply_timeout{60'000};
  // The name sent with EHLO; none: this computer's host name.
  std::optional<std::string> client_name;
};

enum class SmtpSecurity { implicit_tls, starttls, none };

struct SmtpCredentials {
  std::string username;  // trimmed
  std::string password;  // exactly as given
};

struct Envelope {
  std::string from;
  std::vector<std::string> to;  // in order; duplicates kept
};

class SmtpTransport {
public:
  // Sends one message with its envelope; the error is the client's failure text.
  [[nodiscard]] std::expected<void, std::string> send(const Envelope& envelope, std::string_view message) const;
  // Logs in as a send would and asks NOOP: true when it was accepted, false when not.
  [[nodiscard]] std::expected<bool, std::string> test_connection() const;

  const std::string& server() const { return server_; }
  std::uint16_t port() const { return port_; }
  SmtpSecurity security() const { return security_; }
  const std::string& client_name() const { return client_name_; }
  bool has_credentials() const { return credentials_.has_value(); }

private:
  friend std::expected<SmtpTransport, MailError> build_smtp_transport(const SmtpConfig&, std::string_view,
                                                                     const TransportOptions&);
  SmtpTransport() = default;

  std::string server_;       // trimmed host
  std::string connect_host_; // the host in ASCII form (IDNA) for resolving and the certificate
  std::uint16_t port_ = 587;
  SmtpSecurity security_ = SmtpSecurity::starttls;
  std::optional<SmtpCredentials> credentials_;
  std::string client_name_;
  TransportOptions options_;
};

// The transport for a configuration and password; opens no connection. Fails with `invalid`
// "SMTP host is not set. Configure email in Settings → Email." for a blank host, and with `send`
// holding the client's text when the host cannot serve as a TLS server name.
[[nodiscard]] std::expected<SmtpTransport, MailError> build_smtp_transport(const SmtpConfig& config, std::string_view password,
                                                             const TransportOptions& options = {});

// The name this computer greets with: its host name, or the literal "[127.0.0.1]" when the name
// is missing, not UTF-8 or not a plain domain name.
std::string ehlo_name_from(std::optional<std::string_view> host_name);
std::string local_ehlo_name();

// Puts a hint in front of a failure text that points at a refused login ("535",
// "authentication", "credentials") or an unreachable server ("timed out", "connection refused",
// "dns"), keeping the text in parentheses; any other text is returned unchanged.
std::string friendly_smtp_error(std::string_view text);

// The DATA payload of a message: every lone CR or LF made CRLF, a "." doubled at the start of a
// line, and the closing "." line; no text of a message can end DATA early.
std::string data_payload(std::string_view message);

}  // namespace tally::mail

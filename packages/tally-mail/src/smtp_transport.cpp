// The SMTP dialogue over one connection: greeting, EHLO, STARTTLS, AUTH, and either a message
// (MAIL, RCPT, DATA) or NOOP; QUIT at the end of every operation.
#include "tally/mail/smtp_transport.hpp"

#include <unistd.h>

#include <set>

#include "base64.hpp"
#include "idna.hpp"
#include "smtp_connection.hpp"
#include "tally/core/case_map.hpp"
#include "tally/core/text.hpp"
#include "tally/store/row.hpp"

namespace tally::mail {
namespace {

bool is_ascii(std::string_view s) {
  for (char ch : s)
    if (static_cast<unsigned char>(ch) >= 0x80) return false;
  return true;
}

// Letters, digits, "-" and "_" in labels of 1 to 63 bytes, at most 253 bytes in all.
bool is_dns_name(std::string_view name) {
  if (name.empty() || name.size() > 253) return false;
  std::size_t label = 0;
  for (char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '.') {
      if (label == 0) return false;
      label = 0;
      continue;
    }
    if (!(std::isalnum(c) || c == '-' || c == '_')) return false;
    if (++label > 63) return false;
  }
  // Only a final dot may leave the last label empty, so the rooted form "example.com." passes.
  return label > 0 || name.back() == '.';
}

// The ASCII form of a host for resolving it and naming it in TLS: an address literal or an ASCII
// name as it is, an internationalised name through IDNA; none when it is no usable name.
std::optional<std::string> ascii_host(const std::string& host) {
  // Literals come first because the colons of an IPv6 address would fail is_dns_name.
  if (is_ip_literal(host)) return host;
  if (is_ascii(host)) return is_dns_name(host) ? std::optional(host) : std::nullopt;
  auto ascii = idna_to_ascii(host);
  return ascii && is_dns_name(*ascii) ? ascii : std::nullopt;
}

// The text of a refused command as the client words it.
std::string reply_failure(const SmtpReply& reply) {
  const std::string code = std::to_string(reply.code);
  // 451 gives "transient error (451): ..." and 535 gives "permanent error (535): ...".
  // friendly_smtp_error searches this text for words and for 535, so its wording matters.
  if (reply.code >= 400 && reply.code < 500) return "transient error (" + code + "): " + reply.text();
  if (reply.code >= 500 && reply.code < 600) return "permanent error (" + code + "): " + reply.text();
  return "response error: unexpected reply (" + code + "): " + reply.text();
}

// The reply when its code is `expected` (2xx: any positive completion), else the failure.
[[nodiscard]] std::expected<SmtpReply, std::string> expect(std::expected<SmtpReply, std::string> reply, int expected) {
  if (!reply) return reply;
  // Division keeps the first digit, so 250 and 251 both pass for 2, while 334 or 354 must match
  // exactly.
  const bool ok = expected == 2 ? reply->code / 100 == 2 : reply->code == expected;
  if (!ok) return std::unexpected(reply_failure(*reply));
  return reply;
}

std::string internal_error(std::string_view reason) { return "internal client error: " + std::string(reason); }

// What the server offered in its EHLO answer.
struct Extensions {
  bool starttls = false;
  bool smtputf8 = false;
  bool eightbitmime = false;
  std::set<std::string> auth;  // mechanism names, upper-case
};

// Works on upper-cased words, so "auth plain Login" adds PLAIN and LOGIN. Capabilities the
// dialogue has no use for are ignored.
Extensions read_extensions(const SmtpReply& reply) {
  Extensions ext;
  for (std::size_t i = 1; i < reply.lines.size(); ++i) {  // the first line is the server's greeting
    std::string line = reply.lines[i];
    for (char& c : line) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::vector<std::string> words;
    for (std::size_t start = 0; start < line.size();) {
      const std::size_t blank = line.find(' ', start);
      // Repeated blanks give no empty words. For the last word blank is npos, and substr cuts the
      // huge length at the end of the line.
      if (blank != start) words.push_back(line.substr(start, blank - start));
      if (blank == std::string::npos) break;
      start = blank + 1;
    }
    if (words.empty()) continue;
    if (words[0] == "STARTTLS") ext.starttls = true;
    else if (words[0] == "SMTPUTF8") ext.smtputf8 = true;
    else if (words[0] == "8BITMIME") ext.eightbitmime = true;
    else if (words[0] == "AUTH") ext.auth.insert(words.begin() + 1, words.end());
  }
  return ext;
}

// An open connection after greeting, EHLO, STARTTLS and login.
struct Session {
  // The holder must call quit_and_close when done, since open_session gives up its own guard on
  // success.
  SmtpConnection connection;
  Extensions extensions;
};

[[nodiscard]] std::expected<Extensions, std::string> ehlo(SmtpConnection& conn, const std::string& client_name) {
  auto reply = expect(conn.command("EHLO " + client_name), 2);
  if (!reply) return std::unexpected(reply.error());
  return read_extensions(*reply);
}

// PLAIN goes first and its refusal is final: LOGIN is not tried after it. With neither on offer
// nothing is sent.
[[nodiscard]] std::expected<void, std::string> authenticate(SmtpConnection& conn, const Extensions& ext,
                                              const SmtpCredentials& credentials) {
  if (ext.auth.contains("PLAIN")) {
    std::string token;
    // PLAIN wants an empty authorisation identity, the user name and the password, parted by zero
    // bytes: 0, jane, 0, pw. The zero is appended as a char because a string literal would end at
    // it.
    token += '\0';
    token += credentials.username;
    token += '\0';
    token += credentials.password;
    auto done = expect(conn.command("AUTH PLAIN " + base64_encode(token)), 235);
    if (!done) return std::unexpected(done.error());
    return {};
  }
  if (ext.auth.contains("LOGIN")) {
    // 334 asks for the next answer and 235 ends the login. Stopping at the first other code keeps
    // the password unsent when the user name is turned down.
    if (auto r = expect(conn.command("AUTH LOGIN"), 334); !r) return std::unexpected(r.error());
    if (auto r = expect(conn.command(base64_encode(credentials.username)), 334); !r) return std::unexpected(r.error());
    if (auto r = expect(conn.command(base64_encode(credentials.password)), 235); !r) return std::unexpected(r.error());
    return {};
  }
  return std::unexpected(internal_error("No compatible authentication mechanism was found"));
}

}  // namespace

std::string ehlo_name_from(std::optional<std::string_view> host_name) {
  constexpr std::string_view loopback_literal = "[127.0.0.1]";
  // The name goes into the EHLO line as it is, so one with blanks or line breaks must not pass.
  // The bracketed address literal is the form SMTP has for a client without a usable name.
  if (!host_name || !store::is_valid_utf8(*host_name) || !is_dns_name(*host_name)) return std::string(loopback_literal);
  return std::string(*host_name);
}

std::string local_ehlo_name() {
  char buf[256] = {};
  // The zeroed buffer and the byte held back keep the name zero-terminated even when gethostname
  // cuts it short.
  if (::gethostname(buf, sizeof buf - 1) != 0) return ehlo_name_from(std::nullopt);
  return ehlo_name_from(std::string_view(buf));
}

[[nodiscard]] std::expected<SmtpTransport, MailError> build_smtp_transport(const SmtpConfig& config, std::string_view password,
                                                             const TransportOptions& options) {
  const std::string host(core::trim(config.host));
  if (host.empty()) return std::unexpected(MailError::invalid("SMTP host is not set. Configure email in Settings → Email."));

  SmtpTransport t;
  t.server_ = host;
  t.client_name_ = options.client_name ? *options.client_name : local_ehlo_name();
  t.port_ = config.port == 0 ? 587 : config.port;
  // Only the exact "none" turns encryption off; an empty, misspelt or differently capitalised
  // value ends up as STARTTLS.
  t.security_ = config.security == "tls"    ? SmtpSecurity::implicit_tls
                : config.security == "none" ? SmtpSecurity::none
                                            : SmtpSecurity::starttls;
  const auto ascii = ascii_host(host);
  // TLS needs a name to check the certificate against. With "none" an unusable name goes on as
  // typed and is left to the connection attempt.
  if (t.security_ != SmtpSecurity::none && !ascii) return std::unexpected(MailError::send("tls error: invalid server name"));
  t.connect_host_ = ascii ? *ascii : host;
  // A blank user name leaves credentials_ empty, and open_session then skips the login. The
  // password keeps its blanks.
  if (const std::string_view user = core::trim(config.username); !user.empty())
    t.credentials_ = SmtpCredentials{std::string(user), std::string(password)};
  t.options_ = options;
  return t;
}

namespace {

[[nodiscard]] std::expected<Session, std::string> open_session(const std::string& host, std::uint16_t port, SmtpSecurity security,
                                                 const std::optional<SmtpCredentials>& credentials,
                                                 const std::string& client_name, const TransportOptions& options) {
  const SmtpConnection::Timeouts timeouts{options.connect_timeout, options.reply_timeout};
  // Passing the host as the TLS name puts TLS before the greeting; for STARTTLS the connection
  // opens in the clear.
  auto conn = SmtpConnection::open(host, port, timeouts,
                                   security == SmtpSecurity::implicit_tls ? std::optional(host) : std::nullopt);
  if (!conn) return std::unexpected(conn.error());
  // From here on every way out ends the connection with QUIT (when it still works).
  struct Closer {
    SmtpConnection* c;
    ~Closer() {
      if (c) c->quit_and_close();
    }
  } closer{&*conn};

  if (auto greeting = expect(conn->read_reply(), 220); !greeting) return std::unexpected(greeting.error());
  auto ext = ehlo(*conn, client_name);
  if (!ext) return std::unexpected(ext.error());
  if (security == SmtpSecurity::starttls) {
    // There is no fallback to clear text, which would expose the login and the message.
    if (!ext->starttls) return std::unexpected(internal_error("STARTTLS is not supported on this server"));
    if (auto go = expect(conn->command("STARTTLS"), 220); !go) return std::unexpected(go.error());
    if (auto tls = conn->start_tls(host); !tls) return std::unexpected(tls.error());
    // The first answer came over an unprotected line and may differ from what the server offers
    // under TLS, so login and send go by the second.
    ext = ehlo(*conn, client_name);
    if (!ext) return std::unexpected(ext.error());
  }
  if (credentials) {
    if (auto auth = authenticate(*conn, *ext, *credentials); !auth) return std::unexpected(auth.error());
  }
  // Disarms the guard before the connection moves out; otherwise its destructor would act on the
  // moved-from object as the function returns.
  closer.c = nullptr;
  return Session{std::move(*conn), std::move(*ext)};
}

}  // namespace

// Ends each line with CRLF and doubles a dot at its start, so the only line that is a single dot
// is the closing one. "a\n.b" becomes "a\r\n..b\r\n.\r\n".
std::string data_payload(std::string_view message) {
  std::string out;
  out.reserve(message.size() + message.size() / 50 + 8);
  bool line_start = true;
  for (std::size_t i = 0; i < message.size(); ++i) {
    const char c = message[i];
    if (c == '\r' || c == '\n') {
      out += "\r\n";
      if (c == '\r' && i + 1 < message.size() && message[i + 1] == '\n') ++i;
      line_start = true;
      continue;
    }
    if (line_start && c == '.') out += '.';
    out += c;
    line_start = false;
  }
  // The closing dot needs a line of its own. Text that already ends in a break, and empty text,
  // get no extra one.
  if (!line_start) out += "\r\n";
  out += ".\r\n";
  return out;
}

[[nodiscard]] std::expected<void, std::string> SmtpTransport::send(const Envelope& envelope, std::string_view message) const {
  auto session = open_session(connect_host_, port_, security_, credentials_, client_name_, options_);
  if (!session) return std::unexpected(session.error());
  SmtpConnection& conn = session->connection;
  // The lambda lets each early return still pass through the QUIT below. Both extension checks
  // come before MAIL, so a missing extension is reported without starting a mail transaction.
  const auto result = [&]() -> std::expected<void, std::string> {
    bool envelope_ascii = is_ascii(envelope.from);
    for (const std::string& to : envelope.to) envelope_ascii = envelope_ascii && is_ascii(to);
    if (!envelope_ascii && !session->extensions.smtputf8)
      return std::unexpected(internal_error("Envelope contains non-ascii chars but server does not support SMTPUTF8"));
    const bool message_ascii = is_ascii(message);
    if (!message_ascii && !session->extensions.eightbitmime)
      return std::unexpected(internal_error("Message contains non-ascii chars but server does not support 8BITMIME"));

    std::string mail = "MAIL FROM:<" + envelope.from + ">";
    if (!message_ascii) mail += " BODY=8BITMIME";
    if (!envelope_ascii) mail += " SMTPUTF8";
    if (auto r = expect(conn.command(mail), 2); !r) return std::unexpected(r.error());
    // One refused recipient fails the whole message: DATA is never reached, so those accepted
    // before it get nothing either.
    for (const std::string& to : envelope.to)
      if (auto r = expect(conn.command("RCPT TO:<" + to + ">"), 2); !r) return std::unexpected(r.error());
    if (auto r = expect(conn.command("DATA"), 354); !r) return std::unexpected(r.error());
    if (auto w = conn.write(data_payload(message)); !w) return std::unexpected(w.error());
    // The server's verdict on the message itself comes only after the closing dot; until this 2xx
    // nothing counts as sent.
    if (auto r = expect(conn.read_reply(), 2); !r) return std::unexpected(r.error());
    return {};
  }();
  conn.quit_and_close();
  return result;
}

// Failing to connect, secure or log in is an error; false is kept for a session that opened but
// whose NOOP did not succeed.
[[nodiscard]] std::expected<bool, std::string> SmtpTransport::test_connection() const {
  auto session = open_session(connect_host_, port_, security_, credentials_, client_name_, options_);
  if (!session) return std::unexpected(session.error());
  // Whatever stops NOOP from succeeding (a refusal, a lost connection) means "not accepted".
  auto noop = session->connection.command("NOOP");
  const bool accepted = noop && noop->code / 100 == 2;
  session->connection.quit_and_close();
  return accepted;
}

std::string friendly_smtp_error(std::string_view text) {
  const std::string lower = core::to_lower_full(text);
  const auto contains = [&](std::string_view needle) { return lower.find(needle) != std::string::npos; };
  // These words win over the ones below. They are sought anywhere in the lower-cased text, while
  // the hint quotes the original.
  if (contains("535") || contains("authentication") || contains("credentials"))
    return "The server rejected your username or password. Many providers require an app password. (" +
           std::string(text) + ")";
  if (contains("timed out") || contains("connection refused") || contains("dns"))
    return "Could not reach the mail server. Check the host, port and security setting. (" + std::string(text) + ")";
  return std::string(text);
}

}  // namespace tally::mail

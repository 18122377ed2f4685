// One SMTP connection: a TCP socket, optionally wrapped in TLS, that writes command lines and reads
// replies. Every failure is one text in the SMTP client's wording ("Connection error: …",
// "network error: …", "tls error: …", "response error: …"); the dialogue above it lives in
// smtp_transport.cpp.
//
// Nothing here waits without a limit: opening the TCP connection has its own time limit per
// address, reading a reply has a deadline for the whole reply, and writing fails when the peer
// takes nothing for the reply time limit. A server that stops answering ends the operation with a
// network error instead of holding its thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tally::mail {

struct SmtpReply {
  int code = 0;
  std::vector<std::string> lines;  // the text of each line, without the code

  // The lines joined by a blank.
  std::string text() const;
};

class SmtpConnection {
public:
  struct Timeouts {
    std::chrono::milliseconds connect;
    std::chrono::milliseconds reply;
  };

  // Resolves `host` and tries its addresses in turn. With `tls_name`, TLS starts before the first
  // byte (implicit TLS), checking the certificate against that name.
  [[nodiscard]] static std::expected<SmtpConnection, std::string> open(const std::string& host, std::uint16_t port,
                                                         Timeouts timeouts,
                                                         const std::optional<std::string>& tls_name);

  SmtpConnection(SmtpConnection&&) noexcept;
  SmtpConnection& operator=(SmtpConnection&&) noexcept;
  ~SmtpConnection();

  // Switches the open connection to TLS (after STARTTLS was accepted).
  [[nodiscard]] std::expected<void, std::string> start_tls(const std::string& tls_name);

  [[nodiscard]] std::expected<void, std::string> write(std::string_view bytes);
  [[nodiscard]] std::expected<SmtpReply, std::string> read_reply();
  // Writes `line` and CRLF, then reads the reply.
  [[nodiscard]] std::expected<SmtpReply, std::string> command(std::string_view line);

  // False once a read or write failed or timed out: nothing more should be said on it.
  bool usable() const;
  // QUIT while the connection still works (its answer is not looked at), then TLS close and the
  // socket close.
  void quit_and_close();

private:
  struct State;
  explicit SmtpConnection(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// True for an IPv4 or IPv6 address literal.
bool is_ip_literal(std::string_view host);

}  // namespace tally::mail

// Sockets and TLS for the SMTP client. The socket is non-blocking throughout; every wait is a
// poll() with the time left before a deadline.
#include "smtp_connection.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace tally::mail {
namespace {

using Clock = std::chrono::steady_clock;

// A reply longer than this is no SMTP reply; it ends the operation instead of filling memory.
constexpr std::size_t max_reply_bytes = 64 * 1024;

std::string errno_text(int err) { return std::strerror(err); }

// The first queued OpenSSL error (or `fallback`), with the certificate check's own reason when
// that is what failed.
std::string tls_failure(SSL* ssl, std::string_view fallback) {
  std::string text;
  if (ssl != nullptr) {
    const long verify = SSL_get_verify_result(ssl);
    if (verify != X509_V_OK) text = std::string("certificate verify failed: ") + X509_verify_cert_error_string(verify);
  }
  if (text.empty()) {
    if (const unsigned long err = ERR_peek_last_error(); err != 0) {
      char buf[256];
      ERR_error_string_n(err, buf, sizeof buf);
      text = buf;
    } else {
      text = fallback;
    }
  }
  ERR_clear_error();
  return "tls error: " + text;
}

// OpenSSL writes to the socket with write(), which raises SIGPIPE when the peer has gone; that
// would end the whole program. While a guard lives, SIGPIPE is blocked for this thread only, and
// one raised meanwhile is taken off the thread's queue before the old mask comes back.
class SigpipeGuard {
public:
  SigpipeGuard() {
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &block, &old_);
    was_blocked_ = sigismember(&old_, SIGPIPE) == 1;
  }
  ~SigpipeGuard() {
    if (was_blocked_) return;
    sigset_t pending;
    sigpending(&pending);
    if (sigismember(&pending, SIGPIPE) == 1) {
      sigset_t pipe_only;
      sigemptyset(&pipe_only);
      sigaddset(&pipe_only, SIGPIPE);
      const timespec zero{0, 0};
      while (sigtimedwait(&pipe_only, nullptr, &zero) == -1 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  SigpipeGuard(const SigpipeGuard&) = delete;
  SigpipeGuard& operator=(const SigpipeGuard&) = delete;

private:
  sigset_t old_{};
  bool was_blocked_ = false;
};

int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

// Waits for `events` on `fd` until the deadline; false on timeout.
bool wait_for(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{.fd = fd, .events = events, .revents = 0};
    const int ms = remaining_ms(deadline);
    const int rc = ::poll(&p, 1, ms);
    if (rc > 0) return true;
    if (rc == 0) return false;
    if (errno != EINTR) return true;  // let the following call report the error
  }
}

// Connects one address within the time limit; the socket, or the failure's cause.
[[nodiscard]] std::expected<int, std::string> connect_one(const addrinfo& ai, std::chrono::milliseconds limit) {
  const int fd = ::socket(ai.ai_family, ai.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai.ai_protocol);
  if (fd < 0) return std::unexpected(errno_text(errno));
  // Every command waits for its reply, so there is nothing for Nagle's algorithm to gather; left
  // on, the last small piece of a message waits for the server's delayed acknowledgement.
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (::connect(fd, ai.ai_addr, ai.ai_addrlen) == 0) return fd;
  if (errno != EINPROGRESS) {
    const int err = errno;
    ::close(fd);
    return std::unexpected(errno_text(err));
  }
  if (!wait_for(fd, POLLOUT, Clock::now() + limit)) {
    ::close(fd);
    return std::unexpected("connection timed out");
  }
  int err = 0;
  socklen_t len = sizeof err;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
  if (err != 0) {
    ::close(fd);
    return std::unexpected(errno_text(err));
  }
  return fd;
}

}  // namespace

bool is_ip_literal(std::string_view host) {
  const std::string h(host);
  unsigned char buf[sizeof(in6_addr)];
  return ::inet_pton(AF_INET, h.c_str(), buf) == 1 || ::inet_pton(AF_INET6, h.c_str(), buf) == 1;
}

std::string SmtpReply::text() const {
  std::string out;
  for (const std::string& line : lines) {
    if (!out.empty()) out += ' ';
    out += line;
  }
  return out;
}

struct SmtpConnection::State {
  int fd = -1;
  Timeouts timeouts{};
  SSL_CTX* ctx = nullptr;
  SSL* ssl = nullptr;
  std::string buffer;  // bytes read beyond the last reply
  bool broken = false;

  ~State() {
    if (ssl) SSL_free(ssl);
    if (ctx) SSL_CTX_free(ctx);
    if (fd >= 0) ::close(fd);
  }

  // One read of at most `size` bytes before the deadline: the count, 0 at end of stream.
  [[nodiscard]] std::expected<std::size_t, std::string> read_some(char* out, std::size_t size, Clock::time_point deadline) {
    for (;;) {
      if (ssl) {
        ERR_clear_error();
        SigpipeGuard guard;
        const int n = SSL_read(ssl, out, static_cast<int>(size));
        if (n > 0) return static_cast<std::size_t>(n);
        const int err = SSL_get_error(ssl, n);
        if (err == SSL_ERROR_ZERO_RETURN) return 0;
        if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
          if (!wait_for(fd, err == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline))
            return std::unexpected("network error: " + errno_text(ETIMEDOUT));
          continue;
        }
        if (err == SSL_ERROR_SYSCALL && errno != 0) return std::unexpected("network error: " + errno_text(errno));
        if (err == SSL_ERROR_SYSCALL) return 0;  // the peer closed without a TLS close
        return std::unexpected(tls_failure(nullptr, "read failed"));
      }
      const ssize_t n = ::recv(fd, out, size, 0);
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return std::unexpected("network error: " + errno_text(errno));
      if (!wait_for(fd, POLLIN, deadline)) return std::unexpected("network error: " + errno_text(ETIMEDOUT));
    }
  }

  [[nodiscard]] std::expected<void, std::string> write_all(std::string_view bytes) {
    // The limit is on silence, not on the whole transfer: a large attachment on a slow line may
    // take longer than one reply's limit as long as the server keeps taking bytes.
    auto deadline = Clock::now() + timeouts.reply;
    while (!bytes.empty()) {
      const std::size_t chunk = std::min<std::size_t>(bytes.size(), 1 << 20);
      if (ssl) {
        ERR_clear_error();
        SigpipeGuard guard;
        const int n = SSL_write(ssl, bytes.data(), static_cast<int>(chunk));
        if (n > 0) {
          bytes.remove_prefix(static_cast<std::size_t>(n));
          deadline = Clock::now() + timeouts.reply;
          continue;
        }
        const int err = SSL_get_error(ssl, n);
        if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
          if (!wait_for(fd, err == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline))
            return std::unexpected("network error: " + errno_text(ETIMEDOUT));
          continue;
        }
        if (err == SSL_ERROR_SYSCALL && errno != 0) return std::unexpected("network error: " + errno_text(errno));
        return std::unexpected(tls_failure(nullptr, "write failed"));
      }
      const ssize_t n = ::send(fd, bytes.data(), chunk, MSG_NOSIGNAL);
      if (n >= 0) {
        bytes.remove_prefix(static_cast<std::size_t>(n));
        deadline = Clock::now() + timeouts.reply;
        continue;
      }
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return std::unexpected("network error: " + errno_text(errno));
      if (!wait_for(fd, POLLOUT, deadline)) return std::unexpected("network error: " + errno_text(ETIMEDOUT));
    }
    return {};
  }

  [[nodiscard]] std::expected<void, std::string> handshake(const std::string& tls_name) {
    ctx = SSL_CTX_new(TLS_client_method());
    if (!ctx) return std::unexpected(tls_failure(nullptr, "cannot create a TLS context"));
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    // The system's trusted roots (SSL_CERT_FILE and SSL_CERT_DIR when set, as everywhere in
    // OpenSSL).
    if (SSL_CTX_set_default_verify_paths(ctx) != 1) return std::unexpected(tls_failure(nullptr, "no trusted roots"));
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    ssl = SSL_new(ctx);
    if (!ssl || SSL_set_fd(ssl, fd) != 1) return std::unexpected(tls_failure(nullptr, "cannot create a TLS session"));
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
    if (is_ip_literal(tls_name)) {
      if (X509_VERIFY_PARAM_set1_ip_asc(param, tls_name.c_str()) != 1)
        return std::unexpected(tls_failure(nullptr, "invalid server name"));
    } else {
      X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
      if (SSL_set1_host(ssl, tls_name.c_str()) != 1 || SSL_set_tlsext_host_name(ssl, tls_name.c_str()) != 1)
        return std::unexpected(tls_failure(nullptr, "invalid server name"));
    }
    const auto deadline = Clock::now() + timeouts.reply;
    for (;;) {
      ERR_clear_error();
      SigpipeGuard guard;
      const int rc = SSL_connect(ssl);
      if (rc == 1) return {};
      const int err = SSL_get_error(ssl, rc);
      if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
        if (!wait_for(fd, err == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline))
          return std::unexpected("tls error: handshake timed out");
        continue;
      }
      if (err == SSL_ERROR_SYSCALL && ERR_peek_last_error() == 0)
        return std::unexpected("tls error: " + (errno != 0 ? errno_text(errno) : std::string("connection closed during handshake")));
      return std::unexpected(tls_failure(ssl, "handshake failed"));
    }
  }
};

SmtpConnection::SmtpConnection(std::unique_ptr<State> state) : state_(std::move(state)) {}
SmtpConnection::SmtpConnection(SmtpConnection&&) noexcept = default;
SmtpConnection& SmtpConnection::operator=(SmtpConnection&&) noexcept = default;
SmtpConnection::~SmtpConnection() = default;

[[nodiscard]] std::expected<SmtpConnection, std::string> SmtpConnection::open(const std::string& host, std::uint16_t port,
                                                                Timeouts timeouts,
                                                                const std::optional<std::string>& tls_name) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // No AI_ADDRCONFIG: with only a loopback interface it hides 127.0.0.1 itself.
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0) {
    const std::string cause = rc == EAI_SYSTEM ? errno_text(errno) : ::gai_strerror(rc);
    return std::unexpected("Connection error: " + cause);
  }
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> list(found, ::freeaddrinfo);

  std::string last = "could not resolve to any supported address";
  auto state = std::make_unique<State>();
  state->timeouts = timeouts;
  for (const addrinfo* ai = found; ai != nullptr; ai = ai->ai_next) {
    if (ai->ai_family != AF_INET && ai->ai_family != AF_INET6) continue;
    auto fd = connect_one(*ai, timeouts.connect);
    if (fd) {
      state->fd = *fd;
      break;
    }
    last = fd.error();
  }
  if (state->fd < 0) return std::unexpected("Connection error: " + last);
  if (tls_name) {
    if (auto tls = state->handshake(*tls_name); !tls) return std::unexpected(tls.error());
  }
  return SmtpConnection(std::move(state));
}

[[nodiscard]] std::expected<void, std::string> SmtpConnection::start_tls(const std::string& tls_name) {
  if (!state_->buffer.empty()) {
    // Bytes sent before the handshake would be read as if they had come over TLS.
    state_->broken = true;
    return std::unexpected("response error: data received before the TLS handshake");
  }
  auto done = state_->handshake(tls_name);
  if (!done) state_->broken = true;
  return done;
}

[[nodiscard]] std::expected<void, std::string> SmtpConnection::write(std::string_view bytes) {
  auto done = state_->write_all(bytes);
  if (!done) state_->broken = true;
  return done;
}

[[nodiscard]] std::expected<SmtpReply, std::string> SmtpConnection::read_reply() {
  State& s = *state_;
  const auto deadline = Clock::now() + s.timeouts.reply;
  SmtpReply reply;
  std::size_t consumed = 0;  // bytes of this reply taken from the buffer
  const auto fail = [&](std::string text) -> std::expected<SmtpReply, std::string> {
    s.broken = true;
    return std::unexpected(std::move(text));
  };
  for (;;) {
    const std::size_t eol = s.buffer.find('\n', consumed);
    if (eol == std::string::npos) {
      if (s.buffer.size() > max_reply_bytes) return fail("response error: reply too long");
      char chunk[4096];
      auto n = s.read_some(chunk, sizeof chunk, deadline);
      if (!n) return fail(n.error());
      if (*n == 0) return fail("network error: connection closed by the server");
      s.buffer.append(chunk, *n);
      continue;
    }
    std::string_view line(s.buffer.data() + consumed, eol - consumed);
    consumed = eol + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const bool digits = line.size() >= 3 && std::isdigit(static_cast<unsigned char>(line[0])) &&
                        std::isdigit(static_cast<unsigned char>(line[1])) &&
                        std::isdigit(static_cast<unsigned char>(line[2]));
    if (!digits || (line.size() > 3 && line[3] != ' ' && line[3] != '-'))
      return fail("response error: invalid reply line \"" + std::string(line.substr(0, 80)) + "\"");
    const int code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
    if (!reply.lines.empty() && code != reply.code) return fail("response error: reply codes of one reply differ");
    reply.code = code;
    reply.lines.emplace_back(line.size() > 4 ? line.substr(4) : std::string_view());
    if (line.size() <= 3 || line[3] == ' ') {
      s.buffer.erase(0, consumed);
      return reply;
    }
  }
}

[[nodiscard]] std::expected<SmtpReply, std::string> SmtpConnection::command(std::string_view line) {
  std::string bytes(line);
  bytes += "\r\n";
  if (auto written = write(bytes); !written) return std::unexpected(written.error());
  return read_reply();
}

bool SmtpConnection::usable() const { return !state_->broken; }

void SmtpConnection::quit_and_close() {
  if (!state_) return;
  if (!state_->broken) {
    // The operation is over and QUIT's answer changes nothing: a server slow to say goodbye does
    // not get the full reply limit.
    state_->timeouts.reply = std::min(state_->timeouts.reply, std::chrono::milliseconds(5'000));
    (void)command("QUIT");
  }
  if (state_->ssl && !state_->broken) {
    ERR_clear_error();
    SigpipeGuard guard;
    SSL_shutdown(state_->ssl);  // one close_notify; the peer's answer is not awaited
  }
  ERR_clear_error();
  state_.reset();
}

}  // namespace tally::mail

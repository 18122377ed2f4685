// Spawning, feeding and reaping the helper. Writes use MSG_NOSIGNAL: a helper that died must give
// an error here, never a SIGPIPE that ends the whole program.
#include "helper_process.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "child_process.hpp"

namespace tally::pdf {

namespace {

constexpr int helper_channel_fd = 3;
// Far above any one message: a PDF of a thousand pages with a logo stays well below it.
constexpr std::uint32_t max_part_size = 1u << 30;
// What the helper says once it has read a request whole, before it works on it.
constexpr std::string_view taken_answer = R"({"taken":true})";

std::string errno_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// How often an exchange with a watch looks at it.
constexpr int watch_ms = 5;

// Milliseconds left until `deadline`, rounded up, at least 0, for poll().
int millis_left(HelperProcess::Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - HelperProcess::Clock::now());
  return left.count() <= 0 ? 0 : static_cast<int>(std::min<long long>(left.count(), 1 << 30));
}

void put_u32(std::uint8_t* out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t get_u32(const std::uint8_t* in) {
  return std::uint32_t{in[0]} | std::uint32_t{in[1]} << 8 | std::uint32_t{in[2]} << 16 | std::uint32_t{in[3]} << 24;
}

}  // namespace

[[nodiscard]] std::expected<HelperProcess, std::string> HelperProcess::start(const std::string& node,
                                                                             const std::vector<std::string>& flags,
                                                                             std::string_view script,
                                                                             const std::vector<std::string>& args) {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return std::unexpected(errno_text("socketpair"));
  std::vector<std::string> argv = {node};
  argv.insert(argv.end(), flags.begin(), flags.end());
  argv.insert(argv.end(), {"-e", std::string(script), "--"});
  argv.insert(argv.end(), args.begin(), args.end());
  const auto pid = spawn_child(std::move(argv), sv[1], helper_channel_fd);
  close(sv[1]);
  if (!pid) {
    close(sv[0]);
    return std::unexpected(pid.error());
  }
  return HelperProcess(*pid, sv[0]);
}

HelperProcess::HelperProcess(HelperProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), fd_(std::exchange(other.fd_, -1)) {}

HelperProcess& HelperProcess::operator=(HelperProcess&& other) noexcept {
  if (this != &other) {
    stop();
    pid_ = std::exchange(other.pid_, -1);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

HelperProcess::~HelperProcess() { stop(); }

void HelperProcess::stop() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (pid_ > 0) {
    // Closing the socket ends a healthy helper by itself; one that is stuck is killed.
    kill(pid_, SIGKILL);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  pid_ = -1;
}

[[nodiscard]] std::expected<bool, std::string> HelperProcess::wait_ready(short events, Clock::time_point deadline,
                                                                          const Watch& watch) {
  for (;;) {
    if (watch)
      if (auto stop = watch(pid_)) return std::unexpected(std::move(*stop));
    const int left = millis_left(deadline);
    pollfd p{fd_, events, 0};
    const int ready = poll(&p, 1, watch ? std::min(left, watch_ms) : left);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return std::unexpected(errno_text("poll"));
    if (ready > 0) return true;
    if (left == 0) return false;
  }
}

[[nodiscard]] std::expected<void, std::string> HelperProcess::send_all(const std::uint8_t* data, std::size_t size,
                                                                       Clock::time_point deadline, const Watch& watch) {
  while (size > 0) {
    auto ready = wait_ready(POLLOUT, deadline, watch);
    if (!ready) return std::unexpected(std::move(ready.error()));
    if (!*ready) return std::unexpected("timed out");
    const ssize_t n = ::send(fd_, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return std::unexpected(errno == EPIPE || errno == ECONNRESET ? std::string("stopped") : errno_text("send"));
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return {};
}

[[nodiscard]] std::expected<void, std::string> HelperProcess::recv_all(std::uint8_t* data, std::size_t size,
                                                                       Clock::time_point deadline, const Watch& watch) {
  while (size > 0) {
    auto ready = wait_ready(POLLIN, deadline, watch);
    if (!ready) return std::unexpected(std::move(ready.error()));
    if (!*ready) return std::unexpected("timed out");
    const ssize_t n = ::recv(fd_, data, size, MSG_DONTWAIT);
    if (n == 0) return std::unexpected("stopped");
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return std::unexpected(errno == ECONNRESET ? std::string("stopped") : errno_text("recv"));
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return {};
}

[[nodiscard]] std::expected<void, std::string> HelperProcess::send(std::span<const Part> parts, Clock::time_point deadline,
                                                                   const Watch& watch) {
  if (fd_ < 0) return std::unexpected("stopped");
  std::uint8_t word[4];
  put_u32(word, static_cast<std::uint32_t>(parts.size()));
  if (auto r = send_all(word, 4, deadline, watch); !r) return r;
  for (Part part : parts) {
    put_u32(word, static_cast<std::uint32_t>(part.size()));
    if (auto r = send_all(word, 4, deadline, watch); !r) return r;
    if (auto r = send_all(part.data(), part.size(), deadline, watch); !r) return r;
  }
  return {};
}

[[nodiscard]] std::expected<Message, std::string> HelperProcess::receive(Clock::time_point deadline, const Watch& watch) {
  if (fd_ < 0) return std::unexpected("stopped");
  std::uint8_t word[4];
  if (auto r = recv_all(word, 4, deadline, watch); !r) return std::unexpected(r.error());
  const std::uint32_t count = get_u32(word);
  if (count == 0 || count > 16) return std::unexpected("malformed answer");
  Message answer(count);
  for (auto& part : answer) {
    if (auto r = recv_all(word, 4, deadline, watch); !r) return std::unexpected(r.error());
    const std::uint32_t size = get_u32(word);
    if (size > max_part_size) return std::unexpected("malformed answer");
    part.resize(size);
    if (auto r = recv_all(part.data(), size, deadline, watch); !r) return std::unexpected(r.error());
  }
  return answer;
}

[[nodiscard]] std::expected<Message, ExchangeError> HelperProcess::exchange(std::span<const Part> parts,
                                                                            Clock::time_point deadline,
                                                                            const Watch& watch) {
  if (auto sent = send(parts, deadline, watch); !sent) return std::unexpected(ExchangeError{sent.error(), false});
  // The helper reads the whole request before it says so; a send can succeed into the socket of a
  // helper that is already ending, so only this tells a request it took from one it never saw.
  auto taken = receive(deadline, watch);
  if (!taken) return std::unexpected(ExchangeError{taken.error(), false});
  if (taken->size() != 1 || std::string_view(reinterpret_cast<const char*>((*taken)[0].data()), (*taken)[0].size()) !=
                                taken_answer)
    return std::unexpected(ExchangeError{"malformed answer", false});
  auto answer = receive(deadline, watch);
  if (!answer) return std::unexpected(ExchangeError{answer.error(), true});
  return std::move(*answer);
}

bool HelperProcess::alive() {
  if (pid_ <= 0 || fd_ < 0) return false;
  // Between requests a healthy helper says nothing: anything to read is the end of its socket (or
  // an answer nobody asked for), and either way the helper is out of step.
  pollfd p{fd_, POLLIN, 0};
  if (poll(&p, 1, 0) > 0) return false;
  const pid_t ended = waitpid(pid_, nullptr, WNOHANG);
  if (ended == 0) return true;
  // Reaped here (or not ours any more): stop() must not signal a number that may be reused.
  if (ended == pid_ || errno == ECHILD) pid_ = -1;
  return false;
}

std::size_t HelperProcess::resident_bytes() const { return process_resident_bytes(pid_); }

}  // namespace tally::pdf

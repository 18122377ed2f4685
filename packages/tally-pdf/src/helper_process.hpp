// The typesetting helper as a child process: started with Node, spoken to over one stream socket
// (its descriptor 3) in framed messages, waited for with a deadline, and killed when it stalls or
// when this object goes away.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tally::pdf {

// A message: a count of parts, then each part as a length and its bytes (u32, little-endian).
using Part = std::span<const std::uint8_t>;
using Message = std::vector<std::vector<std::uint8_t>>;

// Why an exchange failed, and whether the helper had taken the request by then. A helper that
// ended before it took a request never saw it, so the request can go to another helper unchanged;
// one that ended after may have ended because of the request.
struct ExchangeError {
  std::string text;  // "stopped", "timed out", "malformed answer", or a system call's failure
  bool taken = false;
};

class HelperProcess {
public:
  using Clock = std::chrono::steady_clock;

  // `node <flags…> -e <script> -- <args…>`, working folder "/", standard streams on /dev/null.
  [[nodiscard]] static std::expected<HelperProcess, std::string> start(const std::string& node,
                                                                       const std::vector<std::string>& flags,
                                                                       std::string_view script,
                                                                       const std::vector<std::string>& args);

  HelperProcess(HelperProcess&& other) noexcept;
  HelperProcess& operator=(HelperProcess&& other) noexcept;
  HelperProcess(const HelperProcess&) = delete;
  HelperProcess& operator=(const HelperProcess&) = delete;
  ~HelperProcess();

  // Looked at every few milliseconds while an exchange waits, with the helper's process id: a text
  // ends the exchange with that text as its failure.
  using Watch = std::function<std::optional<std::string>(pid_t)>;

  // Sends one request, waits for the helper to say it has taken it, then for the answer, all until
  // `deadline` and while `watch` (when given) says nothing. A failure (the helper ended, the
  // deadline passed, the watch spoke, a malformed answer) leaves the process unusable: the caller
  // discards it.
  [[nodiscard]] std::expected<Message, ExchangeError> exchange(std::span<const Part> parts, Clock::time_point deadline,
                                                               const Watch& watch = {});

  // False once the helper has ended or closed its end of the socket: it cannot take a request. An
  // ended helper is reaped here.
  bool alive();

  // The helper's resident memory in bytes, 0 when it cannot be read.
  std::size_t resident_bytes() const;

  pid_t pid() const { return pid_; }

private:
  HelperProcess(pid_t pid, int fd) : pid_(pid), fd_(fd) {}
  [[nodiscard]] std::expected<void, std::string> send(std::span<const Part> parts, Clock::time_point deadline,
                                                      const Watch& watch);
  [[nodiscard]] std::expected<Message, std::string> receive(Clock::time_point deadline, const Watch& watch);
  [[nodiscard]] std::expected<void, std::string> send_all(const std::uint8_t* data, std::size_t size,
                                                          Clock::time_point deadline, const Watch& watch);
  [[nodiscard]] std::expected<void, std::string> recv_all(std::uint8_t* data, std::size_t size,
                                                          Clock::time_point deadline, const Watch& watch);
  // Waits until the socket is ready for `events`: 1 ready, 0 the deadline passed, or the watch's
  // or poll's failure.
  [[nodiscard]] std::expected<bool, std::string> wait_ready(short events, Clock::time_point deadline, const Watch& watch);
  void stop();

  pid_t pid_ = -1;
  int fd_ = -1;
};

}  // namespace tally::pdf

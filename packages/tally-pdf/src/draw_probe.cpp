// The drawing process is spawned, never forked from this multithreaded program: poppler, cairo and
// the allocator are only ever set up fresh by exec. Its CPU time and resident memory are read every
// few milliseconds, and it is killed as soon as either is past its limit. RLIMIT_CPU, set from here
// while the process still waits for its input, is a backstop a second past the budget.
//
// Memory is watched, not limited with RLIMIT_AS: poppler and cairo take a failed allocation for a
// reason to draw less and still end well, so a page that needs 1.5 GB for nested patterns was
// "drawn" in 1.4 s under a 512 MiB address space, while the preview, unlimited, then took it all.
// Unlimited, the drawing allocates what a preview in the program would.
#include "draw_probe.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <expected>
#include <vector>

#include "child_process.hpp"

namespace tally::pdf {

namespace {

// How often the CPU time and the wall clock are looked at.
constexpr int check_ms = 5;

std::chrono::nanoseconds rusage_cpu(const rusage& r) {
  using namespace std::chrono;
  return seconds(r.ru_utime.tv_sec + r.ru_stime.tv_sec) + microseconds(r.ru_utime.tv_usec + r.ru_stime.tv_usec);
}

DrawResult judged(int status, const rusage& usage, std::chrono::nanoseconds budget) {
  const auto cpu = rusage_cpu(usage);
  using enum DrawResult::Verdict;
  // RLIMIT_CPU's soft limit sends SIGXCPU, its hard limit SIGKILL; nothing else here kills it.
  if (WIFSIGNALED(status) && (WTERMSIG(status) == SIGXCPU || WTERMSIG(status) == SIGKILL))
    return {past_cpu_time, cpu, "the drawing took more CPU time than it had"};
  if (WIFSIGNALED(status))
    return {past_limit, cpu, std::string("the drawing ended on signal ") + strsignal(WTERMSIG(status))};
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (code == 1) return {not_run, cpu, "the drawing program refused its arguments"};
  if (code != 0) return {past_limit, cpu, code == 2 ? "the page was no readable PDF" : "the page could not be drawn"};
  if (cpu > budget) return {past_cpu_time, cpu, "the drawing took more CPU time than it had"};
  return {drawn, cpu, {}};
}

class Child {
public:
  Child(pid_t pid, int input) : pid_(pid), input_(input) {
    // -1 on a kernel without it: the waits below then sleep in steps. (This glibc's own wrapper is
    // declared without C linkage.)
    pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  }
  ~Child() {
    close_input();
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
    if (pidfd_ >= 0) close(pidfd_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  int input() const { return input_; }
  void close_input() {
    if (input_ >= 0) close(input_);
    input_ = -1;
  }
  // Waits up to `ms` for the input to take more bytes (when `writable`) or the process to end.
  void wait(int ms, bool writable) {
    pollfd fds[2];
    nfds_t n = 0;
    if (writable) fds[n++] = {input_, POLLOUT, 0};
    if (pidfd_ >= 0) fds[n++] = {pidfd_, POLLIN, 0};
    poll(n ? fds : nullptr, n, ms);
  }
  // True once the process has ended; it is reaped, with its status and its use of the machine.
  bool ended(int& status, rusage& usage) {
    const pid_t got = wait4(pid_, &status, WNOHANG, &usage);
    if (got != pid_) return false;
    pid_ = -1;
    return true;
  }
  void end(int& status, rusage& usage) {
    kill(pid_, SIGKILL);
    while (wait4(pid_, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }

private:
  pid_t pid_;
  int input_;
  int pidfd_ = -1;
};

// Spawns the drawing program with one end of a new stream socket as its standard input; `input` is
// the other end. A socket rather than a pipe: a write to a process that has ended gives an error
// here (MSG_NOSIGNAL), never a SIGPIPE that ends the program.
[[nodiscard]] std::expected<pid_t, std::string> spawn_drawing(float px_per_pt, int& input) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
    return std::unexpected(std::string("socketpair: ") + std::strerror(errno));
  char scale[32] = {};
  std::to_chars(scale, scale + sizeof scale - 1, px_per_pt);
  const auto pid = spawn_child({TALLY_PDF_DRAW_EXECUTABLE, scale}, fds[0], 0);
  close(fds[0]);
  if (!pid) {
    close(fds[1]);
    return std::unexpected(pid.error());
  }
  input = fds[1];
  return *pid;
}

}  // namespace

[[nodiscard]] DrawResult draw_first_page(std::span<const std::uint8_t> pdf, float px_per_pt, const DrawLimits& limits,
                                         const WallClock& wall, const RunQueueWait& waited) {
  using enum DrawResult::Verdict;
  int input = -1;
  const auto spawned = spawn_drawing(px_per_pt, input);
  if (!spawned) return {not_run, {}, spawned.error()};
  Child child(*spawned, input);

  // A whole second past the budget, rounded up: the process is killed from here well before.
  const auto backstop = static_cast<rlim_t>(std::chrono::ceil<std::chrono::seconds>(limits.cpu).count() + 1);
  const rlimit cpu_limit{backstop, backstop + 1};
  const rlimit no_core{0, 0};
  if (prlimit(child.pid(), RLIMIT_CPU, &cpu_limit, nullptr) != 0 ||
      prlimit(child.pid(), RLIMIT_CORE, &no_core, nullptr) != 0)
    return {not_run, {}, std::string("cannot limit the drawing: ") + std::strerror(errno)};

  std::size_t sent = 0;
  int status = 0;
  rusage usage{};
  // Read while the process lives: once it is reaped, its wait is gone with it.
  std::chrono::nanoseconds wait{};
  const auto with_wait = [&wait](DrawResult result) {
    result.waited = wait;
    return result;
  };
  for (;;) {
    wait = std::max(wait, waited(child.pid()));
    if (child.ended(status, usage)) return with_wait(judged(status, usage, limits.cpu));
    if (process_cpu_time(child.pid()) > limits.cpu) {
      child.end(status, usage);
      return with_wait(DrawResult{past_cpu_time, rusage_cpu(usage), "the drawing took more CPU time than it had"});
    }
    if (process_resident_bytes(child.pid()) > limits.memory) {
      child.end(status, usage);
      return with_wait(DrawResult{past_limit, rusage_cpu(usage), "the drawing took more memory than it had"});
    }
    if (wall() >= limits.deadline) {
      child.end(status, usage);
      return with_wait(DrawResult{cut_short, rusage_cpu(usage), "the drawing did not end in time"});
    }
    if (child.input() >= 0) {
      const ssize_t n = send(child.input(), pdf.data() + sent, pdf.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) sent += static_cast<std::size_t>(n);
      // EPIPE: the process ended without reading it all; ended() says how.
      else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) child.close_input();
      if (sent == pdf.size()) child.close_input();
    }
    child.wait(check_ms, child.input() >= 0);
  }
}

}  // namespace tally::pdf

/*
 * Starts a child through posix_spawn and reads its usage from Linux's /proc by process id. The pid
 * that spawn_child returns is the key to the three readers, which keep no state between calls and
 * answer zero when a file cannot be opened or parsed. CPU time and queue wait are running totals,
 * so a caller measures an interval by subtracting two readings; resident memory is the value of
 * the moment.
 */
#include "child_process.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

extern char** environ;

namespace tally::pdf {

[[nodiscard]] std::expected<pid_t, std::string> spawn_child(std::vector<std::string> argv, int channel, int channel_fd) {
  // A copy away from 0-3, so that dup2 onto `channel_fd` always makes a fresh, inheritable one.
  const int copy = fcntl(channel, F_DUPFD_CLOEXEC, 10);
  if (copy < 0) return std::unexpected(std::string("fcntl: ") + std::strerror(errno));

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd = 0; fd < 3; ++fd)
    if (fd != channel_fd) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  // The actions run in the child in the order they were added. The duplicate loses the
  // close-on-exec flag that `copy` carries, and must be made before closefrom closes `copy`
  // itself. With channel_fd 3 closing starts at 4, with 0 at 3.
  posix_spawn_file_actions_adddup2(&actions, copy, channel_fd);
  posix_spawn_file_actions_addclosefrom_np(&actions, std::max(3, channel_fd + 1));
  posix_spawn_file_actions_addchdir_np(&actions, "/");

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // A blocked mask and ignored signals survive exec, so both are reset here; the two flags below
  // make the attributes take effect.
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> args;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0].c_str(), &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  close(copy);
  // posix_spawn returns its error number instead of setting errno.
  if (rc != 0) return std::unexpected("cannot start " + argv[0] + ": " + std::strerror(rc));
  return pid;
}

std::chrono::nanoseconds process_cpu_time(pid_t pid) {
  if (pid <= 0) return {};
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  FILE* f = std::fopen(path, "re");
  if (!f) return {};
  char line[1024];
  const bool read = std::fgets(line, sizeof line, f) != nullptr;
  std::fclose(f);
  if (!read) return {};
  // The command name (field 2) may hold spaces and parentheses: the fields counted here start
  // after its last ')'. utime and stime are fields 14 and 15, the 12th and 13th after it.
  const char* rest = std::strrchr(line, ')');
  if (!rest) return {};
  unsigned long long utime = 0, stime = 0;
  if (std::sscanf(rest + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime, &stime) != 2) return {};
  static const long ticks = sysconf(_SC_CLK_TCK);
  if (ticks <= 0) return {};
  // Multiplying first keeps fractions of a second: 150 + 50 ticks at 100 per second give 2 s, 150
  // alone 1.5 s.
  return std::chrono::nanoseconds((utime + stime) * 1'000'000'000ull / static_cast<unsigned long long>(ticks));
}

std::chrono::nanoseconds process_run_queue_wait(pid_t pid) {
  if (pid <= 0) return {};
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/task", static_cast<int>(pid));
  DIR* tasks = opendir(path);
  if (!tasks) return {};
  // schedstat: time on a CPU, time waiting for one (both in nanoseconds), and time slices.
  unsigned long long waited = 0;
  while (const dirent* task = readdir(tasks)) {
    // Skips "." and "..". A thread that ends before its file is opened adds nothing.
    if (task->d_name[0] < '0' || task->d_name[0] > '9') continue;
    char stat[128];
    std::snprintf(stat, sizeof stat, "/proc/%d/task/%.20s/schedstat", static_cast<int>(pid), task->d_name);
    if (FILE* f = std::fopen(stat, "re")) {
      unsigned long long on_cpu = 0, waiting = 0;
      if (std::fscanf(f, "%llu %llu", &on_cpu, &waiting) == 2) waited += waiting;
      std::fclose(f);
    }
  }
  closedir(tasks);
  return std::chrono::nanoseconds(waited);
}

std::size_t process_resident_bytes(pid_t pid) {
  if (pid <= 0) return 0;
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/statm", static_cast<int>(pid));
  FILE* f = std::fopen(path, "re");
  if (!f) return 0;
  unsigned long long total = 0, resident = 0;
  const bool read = std::fscanf(f, "%llu %llu", &total, &resident) == 2;
  std::fclose(f);
  // statm counts pages: 2,000 resident pages of 4,096 bytes are 8,192,000 bytes.
  return read ? static_cast<std::size_t>(resident) * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) : 0;
}

}  // namespace tally::pdf

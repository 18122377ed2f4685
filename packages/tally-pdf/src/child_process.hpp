// The engine's child processes (the typesetting helper, the logo probe's drawing): starting one
// with nothing of this program but the channel it is given, and what it has used so far, read from
// /proc: its CPU time, all its threads together, which the logo probe judges a logo by (it counts
// the work done, not the moments the machine gave to other work), how long its threads waited for
// a CPU (which tells whether the machine was crowded meanwhile), and its resident memory.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <expected>
#include <string>
#include <vector>

namespace tally::pdf {

// Starts the program at the path argv[0] with `argv`, in folder "/", with `channel` as its
// descriptor `channel_fd` (0 or 3) and the other standard descriptors on /dev/null. Nothing else of
// this program (the database, other sockets) reaches it, and every signal is at its default and
// unblocked, so that nothing it inherits keeps it from dying. `channel` stays open here.
[[nodiscard]] std::expected<pid_t, std::string> spawn_child(std::vector<std::string> argv, int channel, int channel_fd);

// User and system time of `pid` (in clock ticks, a hundredth of a second here); zero when it cannot
// be read (the process has been reaped).
std::chrono::nanoseconds process_cpu_time(pid_t pid);

// How long the threads of `pid` have waited, runnable, for a CPU (the scheduler's run-queue wait,
// /proc/<pid>/task/*/schedstat); zero when it cannot be read (reaped, or a kernel without it).
std::chrono::nanoseconds process_run_queue_wait(pid_t pid);

// Resident memory of `pid` in bytes; zero when it cannot be read.
std::size_t process_resident_bytes(pid_t pid);

}  // namespace tally::pdf

// Drawing the first page of a PDF as a preview draws it, in a process of its own
// (tallyvane-pdf-draw) fed the PDF on its standard input, limited in CPU time and memory and killed
// once past either: how the logo probe learns what a logo costs a reader, without the program
// paying it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include <sys/types.h>

namespace tally::pdf {

using WallClock = std::function<std::chrono::steady_clock::time_point()>;
// How long a process's threads have waited for a CPU (process_run_queue_wait, or a test's).
using RunQueueWait = std::function<std::chrono::nanoseconds(pid_t)>;

struct DrawLimits {
  std::chrono::nanoseconds cpu;  // CPU time the drawing may take, starting the process included
  std::size_t memory;            // resident memory of the drawing process, in bytes
  // The outer bound on `wall`: a drawing still under its CPU time when the wall clock reaches it
  // was held back by the machine, not by its own work.
  std::chrono::steady_clock::time_point deadline;
};

struct DrawResult {
  enum class Verdict {
    drawn,       // within both limits
    past_cpu_time,  // past the CPU time
    past_limit,     // past the memory, or the page could not be drawn
    cut_short,   // the wall clock reached the deadline first
    not_run,     // the drawing process could not be started or limited
  };
  Verdict verdict;
  std::chrono::nanoseconds cpu{};  // what the drawing took, as far as it went
  std::string why;                 // for a verdict other than drawn
  std::chrono::nanoseconds waited{};  // how long it waited for a CPU meanwhile, as last read
};

[[nodiscard]] DrawResult draw_first_page(std::span<const std::uint8_t> pdf, float px_per_pt, const DrawLimits& limits,
                                         const WallClock& wall, const RunQueueWait& waited);

}  // namespace tally::pdf

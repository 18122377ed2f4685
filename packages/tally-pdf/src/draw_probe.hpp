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

namespace tally::pdf {

using WallClock = std::function<std::chrono::steady_clock::time_point()>;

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
    past_limit,  // past the CPU time or the memory, or the page could not be drawn
    cut_short,   // the wall clock reached the deadline first
    not_run,     // the drawing process could not be started or limited
  };
  Verdict verdict;
  std::chrono::nanoseconds cpu{};  // what the drawing took, as far as it went
  std::string why;                 // for a verdict other than drawn
};

[[nodiscard]] DrawResult draw_first_page(std::span<const std::uint8_t> pdf, float px_per_pt, const DrawLimits& limits,
                                         const WallClock& wall);

}  // namespace tally::pdf

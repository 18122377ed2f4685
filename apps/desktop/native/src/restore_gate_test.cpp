// The restore gate with real threads: a restore waits for the work inside, work that arrives
// while a restore runs or waits is held back until it is done.
#include "tally/app/restore_gate.hpp"

#include <atomic>
#include <optional>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace tally::app {
namespace {

using namespace std::chrono_literals;

TEST(RestoreGate, ARestoreWaitsForWorkInsideAndHoldsLaterWorkBack) {
  RestoreGate gate;
  std::atomic<int> step{0};
  std::optional<RestoreGate::Pass> working(gate.enter());
  std::optional<RestoreGate::Pass> also_working(gate.enter());  // passes are shared

  std::thread restore([&] {
    auto alone = gate.enter_alone(10s);
    ASSERT_TRUE(alone);
    step = 1;  // the restore runs
    std::this_thread::sleep_for(50ms);
    step = 2;  // and is done
  });
  while (!gate.restore_waiting()) std::this_thread::yield();
  EXPECT_EQ(step.load(), 0);  // still waiting for the work inside

  // Work arriving now queues behind the waiting restore.
  std::atomic<int> seen_by_late_work{-1};
  std::thread late([&] {
    auto pass = gate.enter();
    seen_by_late_work = step.load();
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(seen_by_late_work.load(), -1);

  working.reset();
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(step.load(), 0);  // one piece of work is still inside
  also_working.reset();
  restore.join();
  late.join();
  EXPECT_EQ(seen_by_late_work.load(), 2);
}

TEST(RestoreGate, ARestoreGivesUpWhenWorkStaysInsideAndLetsLaterWorkThrough) {
  RestoreGate gate;
  std::optional<RestoreGate::Pass> stuck(gate.enter());
  std::atomic<bool> late_done{false};
  std::thread late;
  std::atomic<bool> gave_up{false};
  std::thread restore([&] {
    auto alone = gate.enter_alone(100ms);
    EXPECT_FALSE(alone);
    gave_up = true;
  });
  while (!gate.restore_waiting() && !gave_up) std::this_thread::yield();
  late = std::thread([&] {
    auto pass = gate.enter();  // held back while the restore waits, let through once it gives up
    late_done = true;
  });
  restore.join();
  late.join();
  EXPECT_TRUE(late_done);
  stuck.reset();
  EXPECT_TRUE(gate.enter_alone(1s));
}

}  // namespace
}  // namespace tally::app

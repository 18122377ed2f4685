// The restore gate with real threads: a restore waits for the work inside, work that arrives
// while a restore runs or waits is held back until it is done.
#include "tally/app/restore_gate.hpp"

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace tally::app {
namespace {

using namespace std::chrono_literals;

TEST(RestoreGate, ARestoreWaitsForWorkInsideAndHoldsLaterWorkBack) {
  RestoreGate gate;
  std::atomic<int> step{0};
  std::optional<RestoreGate::Pass> working(gate.enter("send_document_email"));
  std::optional<RestoreGate::Pass> also_working(gate.enter("scheduler"));  // passes are shared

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
    auto pass = gate.enter("preview_document");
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

// A restore that gives up says what kept it out: the work inside at that moment, each kind once.
TEST(RestoreGate, ARestoreGivesUpWhenWorkStaysInsideAndLetsLaterWorkThrough) {
  RestoreGate gate;
  std::optional<RestoreGate::Pass> stuck(gate.enter("set_business_logo"));
  std::optional<RestoreGate::Pass> left(gate.enter("send_document_email"));
  std::optional<RestoreGate::Pass> stuck_too(gate.enter("set_business_logo"));
  left.reset();
  std::atomic<bool> late_done{false};
  std::thread late;
  std::atomic<bool> gave_up{false};
  std::vector<std::string> inside = {"left over"};
  std::thread restore([&] {
    auto alone = gate.enter_alone(100ms, &inside);
    EXPECT_FALSE(alone);
    gave_up = true;
  });
  while (!gate.restore_waiting() && !gave_up) std::this_thread::yield();
  late = std::thread([&] {
    auto pass = gate.enter("scheduler");  // held back while the restore waits, let through once it gives up
    late_done = true;
  });
  restore.join();
  late.join();
  EXPECT_TRUE(late_done);
  EXPECT_EQ(inside, std::vector<std::string>{"set_business_logo"});
  stuck.reset();
  EXPECT_FALSE(gate.enter_alone(0ms, &inside));
  EXPECT_EQ(inside, std::vector<std::string>{"set_business_logo"});
  stuck_too.reset();
  EXPECT_TRUE(gate.enter_alone(1s));
}

}  // namespace
}  // namespace tally::app

// The asynchronous runtime: shutting down never waits on a timer; blocking work gets its own
// threads.
#include "tally/app/runtime.hpp"

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

namespace tally::app {
namespace {

using namespace std::chrono_literals;

TEST(Runtime, ShutdownWakesASleepingTaskAndDropsQueuedOnes) {
  Runtime rt;
  std::promise<bool> slept;
  std::promise<void> sleeping;
  const auto nap = std::chrono::minutes(2);
  rt.spawn([&] {
    sleeping.set_value();
    slept.set_value(rt.sleep_for(nap));
  });
  sleeping.get_future().wait();
  const auto start = std::chrono::steady_clock::now();
  rt.shutdown();
  // Woken, not slept out: measured against the sleep's own length, which no slow machine nears.
  EXPECT_LT(std::chrono::steady_clock::now() - start, nap);
  EXPECT_FALSE(slept.get_future().get());

  std::atomic<bool> ran = false;
  rt.spawn([&] { ran = true; });
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(ran);
  EXPECT_TRUE(rt.stopping());
}

// More blocking tasks than logical CPUs, each waiting for all the others: this completes only if
// the blocking pool runs them all at once, beside the workers.
TEST(Runtime, BlockingPoolGrowsBeyondTheWorkers) {
  Runtime rt;
  const int n = static_cast<int>(std::max(2u, std::thread::hardware_concurrency())) * 2;
  std::mutex m;
  std::condition_variable cv;
  int arrived = 0;
  std::atomic<int> all_met = 0;
  for (int i = 0; i < n; ++i) {
    rt.spawn_blocking([&] {
      std::unique_lock lock(m);
      ++arrived;
      cv.notify_all();
      if (cv.wait_for(lock, 10s, [&] { return arrived == n; })) ++all_met;
    });
  }
  {
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return arrived == n; }));
  }
  rt.shutdown();  // waits for the running tasks
  EXPECT_EQ(all_met, n);
  EXPECT_FALSE(rt.sleep_for(0ms));  // stopped: no more waiting
}

}  // namespace
}  // namespace tally::app

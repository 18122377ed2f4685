// The asynchronous runtime of the back end: a pool of workers (one per logical CPU) for the
// task commands and the scheduler, and a separate pool for blocking work. Threads start on
// first use.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace tally::app {

class ThreadPool;

class Runtime {
public:
  Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
  // Shuts down (see shutdown()).
  ~Runtime();

  // Runs `task` on a worker. After shutdown the task is dropped.
  void spawn(std::function<void()> task);
  // Runs `task` on the blocking pool, which grows on demand so long waits don't starve workers.
  void spawn_blocking(std::function<void()> task);

  // Waits `duration`, returning early with false once the runtime shuts down; true otherwise.
  // Long-lived tasks wait through this so that shutting down never waits for their timers.
  bool sleep_for(std::chrono::milliseconds duration);
  bool stopping() const;

  // Tasks not yet started are dropped; running ones are waited for. Idempotent.
  void shutdown();

private:
  std::unique_ptr<ThreadPool> workers_;
  std::unique_ptr<ThreadPool> blocking_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
};

}  // namespace tally::app

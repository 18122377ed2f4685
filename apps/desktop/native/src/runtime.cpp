// Thread pools of the asynchronous runtime.
#include "tally/app/runtime.hpp"

#include <algorithm>
#include <deque>
#include <thread>
#include <vector>

namespace tally::app {

// A pool whose threads start when the first task arrives: all of them at once (`start_all`), or
// one more whenever no thread is idle, up to `max_threads`.
class ThreadPool {
public:
  ThreadPool(std::size_t max_threads, bool start_all)
      : max_threads_(std::max<std::size_t>(1, max_threads)), start_all_(start_all) {}
  ~ThreadPool() { shutdown(); }

  void submit(std::function<void()> task) {
    std::unique_lock lock(mutex_);
    if (stopping_) return;
    queue_.push_back(std::move(task));
    if (start_all_) {
      while (threads_.size() < max_threads_) threads_.emplace_back([this] { run(); });
    } else if (idle_ < queue_.size() && threads_.size() < max_threads_) {
      threads_.emplace_back([this] { run(); });
    }
    lock.unlock();
    ready_.notify_one();
  }

  void shutdown() {
    std::vector<std::thread> threads;
    std::deque<std::function<void()>> dropped;
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      threads.swap(threads_);
      dropped.swap(queue_);
    }
    ready_.notify_all();
    for (auto& t : threads) {
      // A task may shut its own runtime down; it cannot wait for itself.
      if (t.get_id() == std::this_thread::get_id()) t.detach();
      else t.join();
    }
  }

private:
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ++idle_;
      ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      --idle_;
      if (stopping_) return;
      auto task = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      task();
      task = nullptr;  // release what the task captured outside the lock
      lock.lock();
    }
  }

  const std::size_t max_threads_;
  const bool start_all_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

namespace {

std::size_t logical_cpus() { return std::max(1u, std::thread::hardware_concurrency()); }

// Blocking work (rendering page images, waiting on files) may pile up; it gets threads of its
// own so that it never holds the workers.
constexpr std::size_t max_blocking_threads = 64;

}  // namespace

Runtime::Runtime()
    : workers_(std::make_unique<ThreadPool>(logical_cpus(), /*start_all=*/true)),
      blocking_(std::make_unique<ThreadPool>(max_blocking_threads, /*start_all=*/false)) {}

Runtime::~Runtime() { shutdown(); }

void Runtime::spawn(std::function<void()> task) { workers_->submit(std::move(task)); }

void Runtime::spawn_blocking(std::function<void()> task) { blocking_->submit(std::move(task)); }

bool Runtime::sleep_for(std::chrono::milliseconds duration) {
  std::unique_lock lock(mutex_);
  return !wake_.wait_for(lock, duration, [this] { return stopping_; });
}

bool Runtime::stopping() const {
  std::lock_guard lock(mutex_);
  return stopping_;
}

void Runtime::shutdown() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  workers_->shutdown();
  blocking_->shutdown();
}

}  // namespace tally::app

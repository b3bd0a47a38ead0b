#include "FixedThreadPool.h"

int FixedThreadPool::workerCountFor(int requested) {
  if (requested > 0) return requested;
  unsigned hw = std::thread::hardware_concurrency();
  return hw == 0 ? 2 : int(hw);
}

FixedThreadPool::FixedThreadPool(int count) {
  int n = workerCountFor(count);
  workers_.reserve(size_t(n));
  for (int i = 0; i < n; ++i) workers_.emplace_back([this] { workerLoop(); });
}

FixedThreadPool::~FixedThreadPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  for (auto& w : workers_) w.join();
  // Tasks still queued are destroyed without running; their futures report
  // a broken promise to anyone who looks.
}

void FixedThreadPool::shutdown() {
  // Under the lock so that a worker deciding to sleep cannot miss it; idle
  // workers are not woken and leave when the pool is destroyed.
  std::lock_guard<std::mutex> lock(mutex_);
  stop_ = true;
}

void FixedThreadPool::push(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stop_) throw std::runtime_error("thread pool has stopped");
    queue_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void FixedThreadPool::workerLoop() {
  while (!stop_) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
      if (stop_) return;  // even with tasks still queued
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    // The packaged task keeps whatever the callable throws.
    task();
  }
}

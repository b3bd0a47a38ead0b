#include "runtime/FixedThreadPool.h"

int FixedThreadPool::workerCountFor(int requested) {
  if (requested > 0) return requested;
  unsigned hw = std::thread::hardware_concurrency();
  return hw == 0 ? 2 : int(hw);
}

FixedThreadPool::FixedThreadPool(int count) {
  int n = workerCountFor(count);
  state_->running = n;
  workers_.reserve(size_t(n));
  for (int i = 0; i < n; ++i) workers_.emplace_back([state = state_] { workerLoop(state); });
}

FixedThreadPool::~FixedThreadPool() {
  stopAll();
  for (auto& w : workers_)
    if (w.joinable()) w.join();
  // Drop what is still queued now rather than with the last worker.
  std::deque<std::function<void()>> dropped;
  std::lock_guard<std::mutex> lock(state_->mutex);
  dropped.swap(state_->queue);
}

void FixedThreadPool::stopAll() {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->stop = true;
  }
  state_->wake.notify_all();
}

bool FixedThreadPool::stopWithin(std::chrono::milliseconds limit) {
  stopAll();
  bool allLeft;
  {
    std::unique_lock<std::mutex> lock(state_->mutex);
    allLeft = state_->left.wait_for(lock, limit, [this] { return state_->running == 0; });
  }
  for (auto& w : workers_) {
    if (!w.joinable()) continue;
    if (allLeft)
      w.join();
    else
      w.detach();
  }
  return allLeft;
}

void FixedThreadPool::shutdown() {
  // Under the lock: the flag is shared with the workers. Idle workers are
  // not woken; they leave when the pool is destroyed.
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->stop = true;
}

void FixedThreadPool::push(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (state_->stop) throw std::runtime_error("thread pool has stopped");
    state_->queue.push_back(std::move(task));
  }
  state_->wake.notify_one();
}

void FixedThreadPool::workerLoop(const std::shared_ptr<State>& state) {
  State& s = *state;
  while (!s.stop) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> lock(s.mutex);
      s.wake.wait(lock, [&s] { return s.stop || !s.queue.empty(); });
      if (s.stop) break;  // even with tasks still queued
      task = std::move(s.queue.front());
      s.queue.pop_front();
    }
    // The packaged task keeps whatever the callable throws.
    task();
  }
  std::lock_guard<std::mutex> lock(s.mutex);
  if (--s.running == 0) s.left.notify_all();
}

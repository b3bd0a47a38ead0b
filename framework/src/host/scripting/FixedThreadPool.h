// Worker threads over one task queue. Callers drop the future that enqueue
// returns: a task's result and any exception it throws stay in it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "IThreadPool.h"

class FixedThreadPool final : public IThreadPool {
 public:
  // count <= 0: one worker per hardware thread (2 when unknown).
  explicit FixedThreadPool(int count);
  ~FixedThreadPool();
  FixedThreadPool(const FixedThreadPool&) = delete;
  FixedThreadPool& operator=(const FixedThreadPool&) = delete;

  // Throws std::runtime_error("thread pool has stopped") after shutdown.
  template <class F>
  auto enqueue(F&& f) -> std::future<std::invoke_result_t<std::decay_t<F>>>;

  void shutdown() override;
  int size() const override { return int(workers_.size()); }

  static int workerCountFor(int requested);

 private:
  void push(std::function<void()> task);
  void workerLoop();

  std::atomic<bool> stop_{false};  // also read outside the lock by the worker loop
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> workers_;
};

template <class F>
auto FixedThreadPool::enqueue(F&& f) -> std::future<std::invoke_result_t<std::decay_t<F>>> {
  using R = std::invoke_result_t<std::decay_t<F>>;
  // std::function needs a copyable callable, so the packaged task is shared.
  auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(f));
  std::future<R> result = task->get_future();
  push([task] { (*task)(); });
  return result;
}

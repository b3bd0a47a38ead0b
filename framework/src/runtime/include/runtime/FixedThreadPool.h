// Worker threads over one task queue. Callers drop the future that enqueue
// returns: a task's result and any exception it throws stay in it.
#pragma once

#include <atomic>
#include <chrono>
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

#include "runtime/IThreadPool.h"

class FixedThreadPool final : public IThreadPool {
 public:
  // count <= 0: one worker per hardware thread (2 when unknown).
  explicit FixedThreadPool(int count);
  // Stops the pool, wakes every worker and waits for each; tasks still
  // queued are destroyed without running.
  ~FixedThreadPool();
  FixedThreadPool(const FixedThreadPool&) = delete;
  FixedThreadPool& operator=(const FixedThreadPool&) = delete;

  // Throws std::runtime_error("thread pool has stopped") after shutdown.
  template <class F>
  auto enqueue(F&& f) -> std::future<std::invoke_result_t<std::decay_t<F>>>;

  void shutdown() override;
  int size() const override { return int(workers_.size()); }

  // For process exit: stops the pool like destruction does but waits at most
  // `limit` for the workers. Workers still inside a task after that are let
  // go; they finish it on their own and leave. Answers whether every worker
  // had left in time. Destruction afterwards does not wait again.
  bool stopWithin(std::chrono::milliseconds limit);

  static int workerCountFor(int requested);

 private:
  // Shared with the workers, so that a worker let go by stopWithin can
  // outlive the pool object.
  struct State {
    std::atomic<bool> stop{false};  // written under the mutex, read anywhere
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable left;
    std::deque<std::function<void()>> queue;
    int running = 0;  // workers that have not left yet
  };

  void push(std::function<void()> task);
  static void workerLoop(const std::shared_ptr<State>& state);
  void stopAll();

  std::shared_ptr<State> state_ = std::make_shared<State>();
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

// A script thread for native tests: the dispatcher that the web-process
// bridge installs in the real client, here over a thread and a queue.
// Events raised by native objects run on it, in the order they were posted.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "sciter/main_thread.h"

class ScriptThread : public sciter::main_thread::dispatcher {
 public:
  ScriptThread() : thread_([this] { loop(); }) {}
  ~ScriptThread() override {
    post({});
    thread_.join();
  }

  bool is_current() const override { return std::this_thread::get_id() == thread_.get_id(); }
  void post(std::function<void()> f) override {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(f));
    changed_.notify_one();
  }

  // Runs f on the script thread and returns its result.
  template <class F>
  auto run(F f) -> decltype(f()) {
    std::packaged_task<decltype(f())()> task(std::move(f));
    auto result = task.get_future();
    post([&task] { task(); });
    return result.get();
  }
  // Returns once everything posted so far has run.
  void drain() {
    run([] {});
  }

 private:
  void loop() {
    for (;;) {
      std::function<void()> f;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return !queue_.empty(); });
        f = std::move(queue_.front());
        queue_.pop_front();
      }
      if (!f) return;
      f();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> queue_;
  std::thread thread_;
};

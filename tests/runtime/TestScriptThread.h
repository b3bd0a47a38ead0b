// A stand-in for the web process's main thread: a thread that runs its own
// GLib main context (timers attach their source there) and drains a queue
// of posted jobs in order. Installed as the process-wide dispatcher while it
// lives.
#pragma once

#include <glib.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "engine/main_thread.h"

class TestScriptThread : public engine::main_thread::dispatcher {
 public:
  static std::shared_ptr<TestScriptThread> start() {
    auto t = std::make_shared<TestScriptThread>();
    t->thread_ = std::thread([raw = t.get()] { raw->loop(); });
    engine::main_thread::install(t);
    return t;
  }

  TestScriptThread() : context_(g_main_context_new()) {}
  ~TestScriptThread() override {
    stop();
    g_main_context_unref(context_);
  }

  void stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_) return;
      stopping_ = true;
    }
    g_main_context_wakeup(context_);
    if (thread_.joinable()) thread_.join();
  }

  GMainContext* context() const { return context_; }

  bool is_current() const override { return std::this_thread::get_id() == id_.load(); }

  // Wakes the loop only for the first job of a batch: the loop looks at the
  // queue again before it sleeps.
  void post(std::function<void()> f) override {
    bool first;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      first = jobs_.empty();
      jobs_.push_back(std::move(f));
    }
    if (first) g_main_context_wakeup(context_);
  }

  // Runs f on the script thread and waits for it.
  template <class F>
  auto run(F f) -> decltype(f()) {
    std::packaged_task<decltype(f())()> task(std::move(f));
    auto result = task.get_future();
    post([&task] { task(); });
    return result.get();
  }

  // Waits until everything posted so far has run.
  void flush() {
    run([] { return 0; });
  }

 private:
  // Posted jobs run between iterations of the context; a wake-up sent while
  // the loop is not asleep makes its next poll return at once.
  void loop() {
    g_main_context_push_thread_default(context_);
    id_ = std::this_thread::get_id();
    for (;;) {
      std::deque<std::function<void()>> batch;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (jobs_.empty() && stopping_) break;
        batch.swap(jobs_);
      }
      for (auto& job : batch) job();
      if (batch.empty()) g_main_context_iteration(context_, TRUE);
    }
    g_main_context_pop_thread_default(context_);
  }

  GMainContext* context_;
  std::atomic<std::thread::id> id_{};
  std::mutex mutex_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::thread thread_;
};

// Installs a script thread for one test and removes it afterwards.
struct ScriptThreadScope {
  std::shared_ptr<TestScriptThread> thread = TestScriptThread::start();
  ~ScriptThreadScope() {
    engine::main_thread::install(nullptr);
    thread->stop();
  }
  TestScriptThread* operator->() const { return thread.get(); }
};

// A one-shot gate: tasks wait until the test opens it.
class Gate {
 public:
  // Notifies under the lock: a waiter may destroy the gate once it is open.
  void open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    cv_.notify_all();
  }
  void wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
};

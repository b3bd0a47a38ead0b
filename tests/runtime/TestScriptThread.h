// A stand-in for the web process's main thread: a thread that drains a queue
// of posted jobs in order. Installed as the process-wide dispatcher while it
// lives.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "sciter/main_thread.h"

class TestScriptThread : public sciter::main_thread::dispatcher {
 public:
  static std::shared_ptr<TestScriptThread> start() {
    auto t = std::make_shared<TestScriptThread>();
    t->thread_ = std::thread([raw = t.get()] { raw->drain(); });
    sciter::main_thread::install(t);
    return t;
  }

  ~TestScriptThread() override { stop(); }

  void stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_) return;
      stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  bool is_current() const override { return std::this_thread::get_id() == id_.load(); }

  void post(std::function<void()> f) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      jobs_.push_back(std::move(f));
    }
    wake_.notify_all();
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
  void drain() {
    id_ = std::this_thread::get_id();
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (jobs_.empty()) return;  // stopping and drained
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
    }
  }

  std::atomic<std::thread::id> id_{};
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::thread thread_;
};

// Installs a script thread for one test and removes it afterwards.
struct ScriptThreadScope {
  std::shared_ptr<TestScriptThread> thread = TestScriptThread::start();
  ~ScriptThreadScope() {
    sciter::main_thread::install(nullptr);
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

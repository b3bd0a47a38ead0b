// The main window's script services in the web process: the window
// functions that pages call as methods of `view`, the worker pool behind
// "threadTask" and the timers behind "addTimer".
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "runtime/FixedThreadPool.h"
#include "runtime/TimerQueue.h"
#include "engine/value.h"

class WindowScriptServices {
 public:
  // A window function a program adds to the table; one that queues work
  // on the services' pool is given the services.
  struct Function {
    using Run = std::function<engine::value(WindowScriptServices& services, const engine::value* argv)>;
    Function(std::string name, size_t argc, Run run) : name(std::move(name)), argc(argc), run(std::move(run)) {}
    Function(std::string name, size_t argc, std::function<engine::value(const engine::value* argv)> plain)
        : name(std::move(name)), argc(argc), run([plain = std::move(plain)](WindowScriptServices&, const engine::value* argv) {
            return plain(argv);
          }) {}
    std::string name;
    size_t argc;
    Run run;
  };

  struct Options {
    int workers = 8;
    // Sends a window request ("minimize", "fullscreen" {on}, "move" {x, y},
    // ...) to the window process; callable from any thread.
    std::function<void(const std::string& request, const engine::value& params)> windowRequest;
    // The program's home folder (its working directory, from the window
    // process); empty when unknown.
    std::function<std::string()> home;
    // Whether the program runs a test script: pages then open their module
    // registry to it ("testMode" in globalConfig).
    std::function<bool()> testMode;
    // Timer clock; the system clock when empty.
    TimerQueue::Clock clock;
    // The script thread's main context, where timers fire; the process's
    // default context when null.
    GMainContext* context = nullptr;
    // At shutdown, how long to wait for tasks still running before letting
    // them go, so that the process can end.
    std::chrono::milliseconds exitWait{1000};
    // The table's functions this window offers, as (name, argument count);
    // empty: all of them.
    std::vector<std::pair<std::string, size_t>> offered;
    // The window's own functions, answered after the table's.
    std::vector<Function> extra;
  };

  explicit WindowScriptServices(Options options);
  ~WindowScriptServices();
  WindowScriptServices(const WindowScriptServices&) = delete;
  WindowScriptServices& operator=(const WindowScriptServices&) = delete;

  // The window exists: timers start firing on the script thread.
  void onCreated();
  // Stops timers and workers in order; later calls do nothing.
  void shutdown();

  // Every name onScriptCall may answer: the fixed table and the registered
  // factories.
  std::vector<std::string> functionNames() const;
  // Runs the first table entry with this exact name and argument count.
  // False (result untouched) when none matches. Throws engine::script_error.
  bool onScriptCall(const std::string& name, const engine::value* argv, size_t argc, engine::value& result);

  FixedThreadPool& pool() { return *pool_; }
  TimerQueue& timers() { return *timers_; }

 private:
  struct Row;
  static const std::vector<Row>& table();
  bool offers(const Row& row) const;

  engine::value minimize(const engine::value* argv);
  engine::value maximize(const engine::value* argv);
  engine::value desktopDir(const engine::value* argv);
  engine::value close(const engine::value* argv);
  engine::value fullscreen(const engine::value* argv);
  engine::value move(const engine::value* argv);
  engine::value moveAndResize(const engine::value* argv);
  engine::value transparent(const engine::value* argv);
  engine::value home(const engine::value* argv);
  engine::value globalConfig(const engine::value* argv);
  engine::value addTimer(const engine::value* argv);
  engine::value removeTimer(const engine::value* argv);
  engine::value removeAllTimer(const engine::value* argv);
  engine::value threadTaskByName(const engine::value* argv);
  engine::value threadTaskOnAsset(const engine::value* argv);
  engine::value fileModifyDateTime(const engine::value* argv);
  engine::value closeScheduler(const engine::value* argv);
  // Files (WindowFileFunctions.cpp).
  engine::value fileRead(const engine::value* argv);
  engine::value fileWrite(const engine::value* argv);
  engine::value fileCopy(const engine::value* argv);
  engine::value fileExists(const engine::value* argv);
  engine::value fileMakeDir(const engine::value* argv);
  engine::value fileRemoveDir(const engine::value* argv);
  engine::value fileUnlink(const engine::value* argv);

  void callWindowFunction(const engine::value& name);
  static void runAssetMethod(const engine::value& object, const engine::value& method, const engine::value& options);
  void windowRequest(const std::string& request, const engine::value& params = engine::value());

  Options options_;
  std::unique_ptr<FixedThreadPool> pool_;
  std::unique_ptr<TimerQueue> timers_;
  std::once_flag shutdownOnce_;
};

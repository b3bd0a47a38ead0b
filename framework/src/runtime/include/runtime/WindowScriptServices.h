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
#include "sciter/value.h"

class WindowScriptServices {
 public:
  // A window function a program adds to the table; one that queues work
  // on the services' pool is given the services.
  struct Function {
    using Run = std::function<sciter::value(WindowScriptServices& services, const sciter::value* argv)>;
    Function(std::string name, size_t argc, Run run) : name(std::move(name)), argc(argc), run(std::move(run)) {}
    Function(std::string name, size_t argc, std::function<sciter::value(const sciter::value* argv)> plain)
        : name(std::move(name)), argc(argc), run([plain = std::move(plain)](WindowScriptServices&, const sciter::value* argv) {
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
    std::function<void(const std::string& request, const sciter::value& params)> windowRequest;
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
  // False (result untouched) when none matches. Throws sciter::script_error.
  bool onScriptCall(const std::string& name, const sciter::value* argv, size_t argc, sciter::value& result);

  FixedThreadPool& pool() { return *pool_; }
  TimerQueue& timers() { return *timers_; }

 private:
  struct Row;
  static const std::vector<Row>& table();
  bool offers(const Row& row) const;

  sciter::value minimize(const sciter::value* argv);
  sciter::value maximize(const sciter::value* argv);
  sciter::value desktopDir(const sciter::value* argv);
  sciter::value close(const sciter::value* argv);
  sciter::value fullscreen(const sciter::value* argv);
  sciter::value move(const sciter::value* argv);
  sciter::value moveAndResize(const sciter::value* argv);
  sciter::value transparent(const sciter::value* argv);
  sciter::value home(const sciter::value* argv);
  sciter::value globalConfig(const sciter::value* argv);
  sciter::value addTimer(const sciter::value* argv);
  sciter::value removeTimer(const sciter::value* argv);
  sciter::value removeAllTimer(const sciter::value* argv);
  sciter::value threadTaskByName(const sciter::value* argv);
  sciter::value threadTaskOnAsset(const sciter::value* argv);
  sciter::value fileModifyDateTime(const sciter::value* argv);
  sciter::value closeScheduler(const sciter::value* argv);
  // Files (WindowFileFunctions.cpp).
  sciter::value fileRead(const sciter::value* argv);
  sciter::value fileWrite(const sciter::value* argv);
  sciter::value fileCopy(const sciter::value* argv);
  sciter::value fileExists(const sciter::value* argv);
  sciter::value fileMakeDir(const sciter::value* argv);
  sciter::value fileRemoveDir(const sciter::value* argv);
  sciter::value fileUnlink(const sciter::value* argv);

  void callWindowFunction(const sciter::value& name);
  static void runAssetMethod(const sciter::value& object, const sciter::value& method, const sciter::value& options);
  void windowRequest(const std::string& request, const sciter::value& params = sciter::value());

  Options options_;
  std::unique_ptr<FixedThreadPool> pool_;
  std::unique_ptr<TimerQueue> timers_;
  std::once_flag shutdownOnce_;
};

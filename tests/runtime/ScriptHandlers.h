// The handlers of one options object for native-object tests: records each
// event that reaches them (name and two arguments) and whether it ran on
// the script thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "TestScriptThread.h"
#include "engine/value.h"

struct ScriptEvent {
  std::string name;
  engine::value a, b;
};

class ScriptHandlers {
 public:
  explicit ScriptHandlers(TestScriptThread& script) : script_(script) {}
  // Events of one batch (an answer and "complete") may still be running on
  // the script thread after a test saw the first: let them finish before
  // the handlers they call are gone.
  ~ScriptHandlers() {
    if (!script_.is_current()) script_.flush();
  }

  engine::value options(engine::value::map_items members = {}) {
    engine::value o = engine::value::make_map(std::move(members));
    for (const char* name : {"success", "error", "complete", "finish", "received", "progress"}) {
      o.set_item(name, engine::value::make_function([this, n = std::string(name)](const engine::value_array& args) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!script_.is_current()) offThread_ = true;
        events_.push_back({n, args.at(0), args.at(1)});
        changed_.notify_all();
        return engine::value();
      }));
    }
    return o;
  }
  std::vector<ScriptEvent> waitFor(size_t n, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, limit, [&] { return events_.size() >= n; });
    return events_;
  }
  std::vector<ScriptEvent> events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (auto& e : events()) out.push_back(e.name);
    return out;
  }
  bool offThread() {
    std::lock_guard<std::mutex> lock(mutex_);
    return offThread_;
  }

 private:
  TestScriptThread& script_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<ScriptEvent> events_;
  bool offThread_ = false;
};

// Calls a passport method as the engine does (argument count checked,
// missing trailing arguments undefined) on the calling thread.
inline engine::value callMethod(const engine::value& object, const std::string& method,
                                std::vector<engine::value> args = {}) {
  const auto* m = object.get_asset()->get_passport()->find_method(method);
  if (!m) throw std::logic_error("no method " + method);
  engine::value result;
  engine::om::call_method(object.get_asset(), *m, args.data(), args.size(), result);
  return result;
}

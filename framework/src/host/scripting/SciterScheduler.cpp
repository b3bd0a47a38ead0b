#include "SciterScheduler.h"

#include <utility>

#include "sciter/main_thread.h"

namespace {

SciterScheduler g_scheduler;  // constant-initialised, lives to process exit

// The handler, from the callback's native members, else (on the script
// thread only) from the script object the callback came from.
sciter::value findHandler(const std::string& name, const sciter::value& callback, bool onScriptThread) {
  if (!callback.is_object()) return {};
  if (callback.has_item(name)) return callback.get_item(name);
  if (onScriptThread && callback.origin()) return callback.origin()->get_property(name);
  return {};
}

void callHandler(const sciter::value& handler, const sciter::value& a, const sciter::value& b) {
  try {
    handler.call({a, b});
  } catch (...) {
    // A handler's own failure does not reach the raising side.
  }
}

}  // namespace

SciterScheduler& SciterScheduler::instance() { return g_scheduler; }

bool SciterScheduler::invoke(const std::string& name, const sciter::value& callback, const sciter::value& a,
                             const sciter::value& b) {
  if (isClosed()) return false;

  if (sciter::main_thread::is_current()) {
    sciter::value handler = findHandler(name, callback, true);
    if (!handler.is_function()) return false;
    callHandler(handler, a, b);
    return true;
  }

  // Look the member up here, so the callback's map is read by the thread
  // that raised the event rather than later on the script thread.
  sciter::value handler = findHandler(name, callback, false);
  if (handler.is_function()) {
    sciter::main_thread::post([this, handler, a, b] {
      if (!isClosed()) callHandler(handler, a, b);
    });
    return true;
  }
  if (callback.is_object() && !callback.has_item(name) && callback.origin()) {
    auto origin = callback.origin();
    sciter::main_thread::post([this, origin, name, a, b] {
      if (isClosed()) return;
      sciter::value late = origin->get_property(name);
      if (late.is_function()) callHandler(late, a, b);
    });
  }
  return false;
}

bool SciterScheduler::invokeNumbers(const std::string& name, const sciter::value& callback, double x, double y) {
  return invoke(name, callback, sciter::value(x), sciter::value(y));
}

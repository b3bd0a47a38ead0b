// Delivers named result events ("success", "error", ...) of native work to
// the handlers on a script's callback object, through the same road as
// runtime::raise (ScriptEvents.h), without an object's life.
//
// Handlers always run on the script thread: an event raised there is
// delivered before the raising call returns; an event raised on any other
// thread is posted and delivered in the order it was raised. After close()
// nothing more is delivered, including events already posted; the
// process-wide instance's close() also silences runtime::raise.
#pragma once

#include <atomic>
#include <string>

#include "sciter/value.h"

class SciterScheduler {
 public:
  constexpr SciterScheduler() = default;
  SciterScheduler(const SciterScheduler&) = delete;
  SciterScheduler& operator=(const SciterScheduler&) = delete;
  virtual ~SciterScheduler() = default;

  static SciterScheduler& instance();

  // Answers whether a handler was called (on the script thread) or posted
  // (elsewhere). Off the script thread the answer rests on the callback's
  // native members; a handler found only on its script object is still
  // called, but the answer is false.
  bool invoke(const std::string& name, const sciter::value& callback, const sciter::value& a,
              const sciter::value& b);
  bool invokeNumbers(const std::string& name, const sciter::value& callback, double x, double y);

  bool success(const sciter::value& cb, const sciter::value& a, const sciter::value& b) {
    return invoke("success", cb, a, b);
  }
  bool error(const sciter::value& cb, const sciter::value& a, const sciter::value& b) {
    return invoke("error", cb, a, b);
  }
  bool complete(const sciter::value& cb, const sciter::value& a, const sciter::value& b) {
    return invoke("complete", cb, a, b);
  }
  bool finish(const sciter::value& cb, const sciter::value& a, const sciter::value& b) {
    return invoke("finish", cb, a, b);
  }
  bool received(const sciter::value& cb, const sciter::value& a, const sciter::value& b) {
    return invoke("received", cb, a, b);
  }
  bool progress(const sciter::value& cb, double x, double y) { return invokeNumbers("progress", cb, x, y); }

  // For good: there is no way to open the scheduler again.
  void close() { closed_.store(true, std::memory_order_release); }
  bool isClosed() const { return closed_.load(std::memory_order_acquire); }

 private:
  std::atomic<bool> closed_{false};
};

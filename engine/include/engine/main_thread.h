// The script thread: the one thread that may touch script values that live
// in JavaScript (functions, script objects). Work raised on other threads is
// posted here and runs in the order it was posted.
#pragma once

#include <functional>
#include <memory>

namespace engine::main_thread {

class dispatcher {
 public:
  virtual ~dispatcher() = default;
  virtual bool is_current() const = 0;
  // Runs f on the script thread, after everything posted before it.
  virtual void post(std::function<void()> f) = 0;
};

// Installs the process-wide dispatcher (the web-process bridge installs one
// over the GLib main context at start; tests install their own).
void install(std::shared_ptr<dispatcher> d);
std::shared_ptr<dispatcher> installed();

// Without a dispatcher every thread counts as the script thread and post()
// runs f at once.
bool is_current();
void post(std::function<void()> f);

// Runs f now when on the script thread, else posts it.
void run_or_post(std::function<void()> f);

}  // namespace engine::main_thread

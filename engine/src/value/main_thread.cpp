/*
 * Holds one process-wide dispatcher behind a mutex and routes work through it; with none
 * installed, every check reports the current thread and every job runs inline at once.
 */
#include "engine/main_thread.h"

#include <mutex>

namespace engine::main_thread {
namespace {
std::mutex g_mutex;
std::shared_ptr<dispatcher> g_dispatcher;
}  // namespace

void install(std::shared_ptr<dispatcher> d) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_dispatcher = std::move(d);
}

// Returns a copy of the pointer, so a caller keeps the dispatcher alive even if install replaces
// it meanwhile.
std::shared_ptr<dispatcher> installed() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_dispatcher;
}

bool is_current() {
  auto d = installed();
  return !d || d->is_current();
}

void post(std::function<void()> f) {
  auto d = installed();
  if (!d) {
    f();
    return;
  }
  d->post(std::move(f));
}

// Unlike post, runs f inline when already on the dispatcher's thread instead of queueing it.
void run_or_post(std::function<void()> f) {
  auto d = installed();
  if (!d || d->is_current()) {
    f();
    return;
  }
  d->post(std::move(f));
}

}  // namespace engine::main_thread

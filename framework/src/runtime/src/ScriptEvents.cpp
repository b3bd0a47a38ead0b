/*
 * Delivers named events to script handlers. On the script thread they run at once; from any other
 * thread the batch is posted there. A process-wide flag, once closed, stops every later raise and
 * every posted batch not yet run. An optional object life stops a batch once its object has ended.
 */
#include "runtime/ScriptEvents.h"

#include <utility>

#include "engine/main_thread.h"

namespace runtime {
namespace {

std::atomic<bool> g_roadClosed{false};  // constant-initialised, lives to process exit

// The options' own member, else the script object's (script thread only).
engine::value handlerOf(const engine::value& options, const std::string& name) {
  engine::value handler = options.get_item(name);
  if (handler.is_undefined() && options.origin()) handler = options.origin()->get_property(name);
  return handler;
}

// Only the options' own members are checked here, because the script object's properties may be
// read on the script thread only.
bool ownHandler(const engine::value& options, const std::vector<Event>& events) {
  for (const auto& e : events)
    if (options.get_item(e.name).is_function()) return true;
  return false;
}

// On the script thread.
bool runHandlers(const ObjectLife* life, const engine::value& options, const std::vector<Event>& events) {
  bool ran = false;
  for (const auto& e : events) {
    // Checked before every event, so closing the road or ending the object mid-batch drops the
    // remaining events, e.g. an error handler that closes the road keeps complete from running.
    if (roadClosed() || (life && !life->alive())) break;
    engine::value handler = handlerOf(options, e.name);
    if (!handler.is_function()) continue;
    ran = true;
    try {
      handler.call({e.a, e.b});
    } catch (...) {
      // A handler's own failure does not reach the raising side.
    }
  }
  return ran;
}

}  // namespace

std::shared_ptr<ObjectLife> ObjectLife::make() { return std::shared_ptr<ObjectLife>(new ObjectLife()); }

bool raise(const LifeToken& life, const engine::value& options, std::vector<Event> events) {
  if (roadClosed() || !options.is_object()) return false;
  if (engine::main_thread::is_current()) return runHandlers(life.get(), options, events);
  bool expected = ownHandler(options, events);
  engine::main_thread::post([life, options, events = std::move(events)] {
    runHandlers(life.get(), options, events);
  });
  return expected;
}

bool raise(const LifeToken& life, const engine::value& options, const char* name, const engine::value& a,
           const engine::value& b) {
  return raise(life, options, {{name, a, b}});
}

void closeRoad() { g_roadClosed.store(true, std::memory_order_release); }
bool roadClosed() { return g_roadClosed.load(std::memory_order_acquire); }

}  // namespace runtime

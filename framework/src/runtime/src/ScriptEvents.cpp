#include "runtime/ScriptEvents.h"

#include <utility>

#include "EventDelivery.h"
#include "sciter/main_thread.h"

namespace runtime {
namespace {

// The options' own member, else the script object's (script thread only).
sciter::value handlerOf(const sciter::value& options, const std::string& name) {
  sciter::value handler = options.get_item(name);
  if (handler.is_undefined() && options.origin()) handler = options.origin()->get_property(name);
  return handler;
}

bool ownHandler(const sciter::value& options, const std::vector<Event>& events) {
  for (const auto& e : events)
    if (options.get_item(e.name).is_function()) return true;
  return false;
}

// On the script thread.
bool runHandlers(const SciterScheduler& gate, const ObjectLife* life, const sciter::value& options,
                 const std::vector<Event>& events) {
  bool ran = false;
  for (const auto& e : events) {
    if (gate.isClosed() || (life && !life->alive())) break;
    sciter::value handler = handlerOf(options, e.name);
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

bool deliverEvents(const SciterScheduler& gate, const LifeToken& life, const sciter::value& options,
                   std::vector<Event> events) {
  if (gate.isClosed() || !options.is_object()) return false;
  if (sciter::main_thread::is_current()) return runHandlers(gate, life.get(), options, events);
  bool expected = ownHandler(options, events);
  sciter::main_thread::post([&gate, life, options, events = std::move(events)] {
    runHandlers(gate, life.get(), options, events);
  });
  return expected;
}

void raise(const LifeToken& life, const sciter::value& options, const char* name, const sciter::value& a,
           const sciter::value& b) {
  deliverEvents(SciterScheduler::instance(), life, options, {{name, a, b}});
}

void raise(const LifeToken& life, const sciter::value& options, std::vector<Event> events) {
  deliverEvents(SciterScheduler::instance(), life, options, std::move(events));
}

}  // namespace runtime

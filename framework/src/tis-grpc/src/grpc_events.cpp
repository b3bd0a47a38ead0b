/*
 * Delivers a Grpc object's events to scripts through SciterScheduler, either directly on the
 * script thread or by posting one closure to it. Liveness is checked before posting and again
 * before each event, so once the object dies the remaining events are dropped.
 */
#include "tis-grpc/grpc_events.h"

#include "SciterScheduler.h"
#include "sciter/main_thread.h"

namespace grpc_events {

void raise(const std::shared_ptr<Grpc::Life>& life, const char* event, const sciter::value& options,
           const sciter::value& a, const sciter::value& b) {
  raiseAll(life, options, {{event, a, b}});
}

void raiseAll(const std::shared_ptr<Grpc::Life>& life, const sciter::value& options, std::vector<Event> events) {
  auto deliver = [life, options, events = std::move(events)] {
    for (const auto& e : events)
      if (life->alive.load()) SciterScheduler::instance().invoke(e.name, options, e.a, e.b);
  };
  if (!life->alive.load()) return;
  if (sciter::main_thread::is_current()) deliver();
  else sciter::main_thread::post(std::move(deliver));
}

}  // namespace grpc_events

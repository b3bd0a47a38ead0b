// Raising a Grpc object's events on its script's callback object.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sciter/value.h"
#include "tis-grpc/grpc_object.h"

namespace grpc_events {

// Hands the event to SciterScheduler on the script thread, and only while
// the object is alive: raised on the script thread it runs at once; raised
// elsewhere it is posted in order and the liveness is checked again when it
// runs, so nothing arrives after destroy() or the release of the object.
void raise(const std::shared_ptr<Grpc::Life>& life, const char* event, const sciter::value& options,
           const sciter::value& a, const sciter::value& b);

// Several events raised together, in order, with one hand-over to the
// script thread when raised elsewhere (a call's result and "complete").
struct Event {
  const char* name;
  sciter::value a, b;
};
void raiseAll(const std::shared_ptr<Grpc::Life>& life, const sciter::value& options, std::vector<Event> events);

// Texts to handlers are symbols whose name is the text.
inline sciter::value text(const std::string& s) { return sciter::value::symbol(s); }

}  // namespace grpc_events

// The one road from native work to a script's handlers. A script object
// raises named events ("success", "error", "complete", ...) on the options
// object that the script passed in; each event calls the handler of that
// name with two values, always on the script thread:
//   - raised on the script thread, the handler runs before raise() returns;
//   - raised on any other thread, the event is posted and runs in the order
//     it was raised;
//   - it is dropped when the object's life has ended (destroy, release) or
//     after "closeScheduler" (closeRoad), looked at when the event runs.
// A handler's own failure stays with the handler. docs/result-road.md shows
// the road and a sample binding.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "engine/value.h"

namespace runtime {

// A script object's liveness, shared with the work the object started. The
// object ends it in destroy() and in its destructor; events raised for it
// after that (or still queued) are dropped.
class ObjectLife {
 public:
  static std::shared_ptr<ObjectLife> make();
  void end() { alive_.store(false, std::memory_order_release); }
  bool alive() const { return alive_.load(std::memory_order_acquire); }

 private:
  ObjectLife() = default;
  std::atomic<bool> alive_{true};
};

// Null for events that no object's life ends (window functions' callbacks);
// they still stop at closeRoad().
using LifeToken = std::shared_ptr<ObjectLife>;

struct Event {
  std::string name;
  engine::value a, b;
};

// Calls the handler `name` of `options` with (a, b). The handler is the
// options' own member, else (for an options map converted from a script
// object) the script object's member of that name.
// Answers, on the script thread, whether a handler ran; elsewhere, whether
// the options carry a handler for the event as a member of their own (a
// handler found only on the script object is still called, later).
bool raise(const LifeToken& life, const engine::value& options, const char* name, const engine::value& a,
           const engine::value& b);

// Several events in order with one hand-over to the script thread (a result
// and then "complete"). A handler that ends the object's life or closes the
// road drops the events after it. Answers as above, for any of the events.
bool raise(const LifeToken& life, const engine::value& options, std::vector<Event> events);

// "closeScheduler": for good, nothing more reaches any handler, including
// events already posted. There is no way to open the road again.
void closeRoad();
bool roadClosed();

}  // namespace runtime

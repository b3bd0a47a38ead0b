// The delivery under runtime::raise and SciterScheduler: one place that
// decides between running now and posting, and that looks at the object's
// life and the scheduler's switch when the event runs.
#pragma once

#include <vector>

#include "runtime/SciterScheduler.h"
#include "runtime/ScriptEvents.h"

namespace runtime {

// `gate` is the scheduler whose close() silences these events. Answers, on
// the script thread, whether a handler ran; elsewhere, whether the options
// carry a handler for one of the events as a member of their own (a handler
// found only on the script object is still called, later).
bool deliverEvents(const SciterScheduler& gate, const LifeToken& life, const sciter::value& options,
                   std::vector<Event> events);

}  // namespace runtime

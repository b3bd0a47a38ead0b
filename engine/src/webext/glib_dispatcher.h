// The script thread of the web process: work posted from any thread runs on
// the thread that owns the GLib main context, in the order it was posted.
#pragma once

#include <glib.h>

#include <memory>

#include "engine/main_thread.h"

namespace engine {

// Owned by the calling thread (the one that will run the context).
std::shared_ptr<main_thread::dispatcher> make_glib_dispatcher(GMainContext* context);

}  // namespace engine

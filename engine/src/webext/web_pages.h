// The extension's pages, for what goes to their view beside window requests.
#pragma once

#include <gio/gunixfdlist.h>

namespace engine {

// Script thread: sends a message carrying file descriptors to the first
// page's view. False when there is no page.
bool send_to_view(const char* name, GUnixFDList* fds);

}  // namespace engine

// Window process side of the pages' picture surfaces (engine/picture_surface.h).
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace engine::window {

// Takes a "picture-surface" message from the view's web process: a native
// child window over the view, painting the pictures of the shared memory the
// message carries, placed as its socket says, gone when the socket closes.
// False when the message is not one.
bool accept_picture_surface(WebKitWebView* view, WebKitUserMessage* message);

}  // namespace engine::window

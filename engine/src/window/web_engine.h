// The one WebKit context of the window process.
#pragma once

#include <webkit2/webkit2.h>

namespace sciter::win {

WebKitWebContext* engine_context();
// Per-view settings every frame shares.
void apply_view_settings(WebKitWebView* view);
// Serves the "this" and "res" schemes through the requesting view's frame.
void register_schemes(WebKitWebContext* ctx);

}  // namespace sciter::win

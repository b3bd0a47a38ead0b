// The one WebKit context of the window process.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace engine::window {

WebKitWebContext* engine_context();
// Per-view settings every frame shares.
void apply_view_settings(WebKitWebView* view);
// http(s) navigations of the view open in the user's browser instead,
// except the start address the program itself loads.
void keep_web_addresses_out(WebKitWebView* view, const std::string& start_url);
// Serves the "this" and "res" schemes through the requesting view's frame.
void register_schemes(WebKitWebContext* ctx);

}  // namespace engine::window

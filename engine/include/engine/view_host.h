// The web-process side of a window: the program's window functions, offered
// to every page as methods of its `view` object, and the window requests
// that native code sends to the window process.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/value.h"

typedef struct _WebKitWebExtension WebKitWebExtension;
typedef struct _GVariant GVariant;

namespace engine {

class view_host {
 public:
  virtual ~view_host() = default;
  // The names that become methods of `view`; any other name is not a
  // function of `view` at all.
  virtual std::vector<std::string> functionNames() const = 0;
  // Runs the window function that matches name and argument count. Answers
  // false when none matches (the script then gets a TypeError, as for an
  // unknown view function). May throw std::exception / script_error: the
  // script gets an Error with the message.
  virtual bool onScriptCall(const std::string& name, const value* argv, size_t argc, value& result) = 0;
};

// Called from webkit_web_extension_initialize_with_user_data: installs the
// script-thread dispatcher over the web process main context and gives every
// page's JavaScript contexts their `view` object.
void setup_web_extension(WebKitWebExtension* extension, GVariant* user_data, std::shared_ptr<view_host> host);

// The start-up data the window process handed to the extension (a map).
value web_extension_data();

// Asks the window process to act on its window ("minimize", "maximize",
// "restore", "fullscreen" {on}, "move" {x, y}, "resize" {width, height},
// "transparent" {on}, "close"). Callable from any thread; sent in order.
void window_request(const std::string& name, const value& params = value());

// A window request whose answer matters (a dialog the window shows):
// on_reply gets the window's answer on the script thread, undefined when
// the window did not answer it. Sent to the first page's view only.
void window_request(const std::string& name, const value& params, std::function<void(const value&)> on_reply);

}  // namespace engine

// A web-process extension for the window test: window functions that reach
// back from worker threads, as the program's services will.
#include <webkit2/webkit-web-extension.h>

#include <thread>

#include "engine/asset.h"
#include "engine/main_thread.h"
#include "engine/view_host.h"

namespace {

using engine::value;

class counter : public engine::om::asset<counter> {
 public:
  value add(value a, value b) { return value(a.get_int() + b.get_int()); }
  static const engine::om::passport_t& passport() {
    static const engine::om::passport_t p =
        engine::om::passport_builder<counter>("Counter").method("add", &counter::add).build();
    return p;
  }
};

class test_host : public engine::view_host {
 public:
  // Names of the functions this host offers to scripts; onScriptCall then receives each call by
  // name together with its arguments.
  std::vector<std::string> functionNames() const override {
    return {"echo", "initData", "makeCounter", "callFromThread", "requestFromThread"};
  }
  // Answers true with result set when the name and argument count match a case; any other name or
  // count returns false and leaves result unchanged.
  bool onScriptCall(const std::string& name, const value* argv, size_t argc, value& result) override {
    if (name == "echo" && argc == 1) {
      result = argv[0];
    } else if (name == "initData" && argc == 0) {
      result = engine::web_extension_data();
    } else if (name == "makeCounter" && argc == 0) {
      // The page receives a new native object whose class is given by the Counter passport.
      result = value::make_asset(new counter());
    } else if (name == "callFromThread" && argc == 2) {
      // The worker posts each call; its own copy of the function is dropped
      // off the script thread.
      value fn = argv[0];
      int n = argv[1].get_int();
      // The thread is joined before returning, so every call has been posted by then; the calls
      // themselves run later on the script thread, each through its own copy of fn.
      std::thread([fn, n]() mutable {
        for (int i = 0; i < n; ++i) engine::main_thread::post([fn, i] { fn.call({value(i)}); });
        fn = value();
      }).join();
      result = value(0);
    } else if (name == "requestFromThread" && argc == 2) {
      std::string request = argv[0].to_string();
      // A deep copy gives the worker its own tree rather than containers shared with the page's
      // argument.
      value params = argv[1].deep_copy();
      std::thread([request, params] { engine::window_request(request, params); }).join();
      result = value(0);
    } else {
      return false;
    }
    return true;
  }
};

}  // namespace

// WebKit calls this entry point when it loads the extension; it passes the extension, its user
// data and this host to setup_web_extension.
extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                               GVariant* user_data) {
  engine::setup_web_extension(extension, user_data, std::make_shared<test_host>());
}

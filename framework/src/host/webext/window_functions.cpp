#include "window_functions.h"

#include <cstdlib>

#include "page_settings.h"
#include "runtime/WindowScriptServices.h"

namespace {

// The main window's script services, offered to the pages through `view`.
class window_functions : public sciter::view_host {
 public:
  window_functions(WindowScriptServices::Options options, bool startTimers) : services_(std::move(options)) {
    if (startTimers) services_.onCreated();
  }

  std::vector<std::string> functionNames() const override { return services_.functionNames(); }

  bool onScriptCall(const std::string& name, const sciter::value* argv, size_t argc,
                    sciter::value& result) override {
    return services_.onScriptCall(name, argv, argc, result);
  }

  void shutdown() { services_.shutdown(); }

 private:
  WindowScriptServices services_;
};

// The bridge keeps the services for the life of the web process; at its
// exit the timers and workers stop in order, without waiting for ever on a
// task that is still running.
window_functions* g_functions = nullptr;

void stopAtExit() {
  if (g_functions) g_functions->shutdown();
}

}  // namespace

WindowScriptServices::Options windowOptions() {
  WindowScriptServices::Options o;
  o.windowRequest = [](const std::string& request, const sciter::value& params) {
    sciter::window_request(request, params);
  };
  o.home = [] { return sciter::web_extension_data().get_item("home").str(); };
  // The pages' keys and database passwords, read from the settings file at
  // each call (the updater's pages read the same configuration script).
  o.extra.push_back({"appSettings", 0, [](const sciter::value*) {
                       sciter::value settings = sciter::value::make_map();
                       for (const auto& [name, text] : pageSettings()) settings.set_item(name, sciter::value(text));
                       return settings;
                     }});
  return o;
}

std::shared_ptr<sciter::view_host> makeWindowFunctions() {
  WindowScriptServices::Options o = windowOptions();
  o.workers = 8;
  return makeWindowFunctions(std::move(o), true);
}

std::shared_ptr<sciter::view_host> makeWindowFunctions(WindowScriptServices::Options options, bool startTimers) {
  auto functions = std::make_shared<window_functions>(std::move(options), startTimers);
  if (!g_functions) {
    g_functions = functions.get();
    std::atexit(stopAtExit);
  }
  return functions;
}

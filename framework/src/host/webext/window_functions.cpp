#include "window_functions.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "FileUtil.h"
#include "runtime/ScriptPath.h"

#include "page_settings.h"
#include "runtime/WindowScriptServices.h"

namespace {

// The main window's script services, offered to the pages through `view`.
class window_functions : public engine::view_host {
 public:
  window_functions(WindowScriptServices::Options options, bool startTimers) : services_(std::move(options)) {
    if (startTimers) services_.onCreated();
  }

  std::vector<std::string> functionNames() const override { return services_.functionNames(); }

  bool onScriptCall(const std::string& name, const engine::value* argv, size_t argc,
                    engine::value& result) override {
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
  o.windowRequest = [](const std::string& request, const engine::value& params) {
    engine::window_request(request, params);
  };
  o.home = [] { return engine::web_extension_data().get_item("home").str(); };
  o.testMode = [] { return engine::web_extension_data().get_item("testMode").get_bool(); };
  // The pages' keys and database passwords, read from the settings file at
  // each call (the updater's pages read the same configuration script).
  o.extra.push_back({"appSettings", 0, [](const engine::value*) {
                       engine::value settings = engine::value::make_map();
                       for (const auto& [name, text] : pageSettings()) settings.set_item(name, engine::value(text));
                       return settings;
                     }});
  // (path, text or bytes): as fileWrite, for secrets: the file is left
  // readable by the user alone.
  o.extra.push_back({"fileWritePrivate", 2, [](const engine::value* argv) {
                       if (!argv[0].is_string()) throw engine::script_error("fileWritePrivate: the path must be a text");
                       if (!argv[1].is_string() && !argv[1].is_bytes())
                         throw engine::script_error("fileWritePrivate: the content must be a text or bytes");
                       const auto path = runtime::scriptPath(argv[0]);
                       if (!path || path->empty()) return engine::value(false);
                       const std::string bytes = argv[1].is_bytes()
                                                     ? std::string(argv[1].bytes().begin(), argv[1].bytes().end())
                                                     : argv[1].str();
                       return engine::value(FileUtil::writePrivateFile(*path, bytes));
                     }});
  // (path): the folder's entries ("." and ".." left out), each {name,
  // folder, modified (seconds since 1970)}; null when it cannot be read.
  o.extra.push_back({"fileList", 1, [](const engine::value* argv) {
                       if (!argv[0].is_string()) throw engine::script_error("fileList: the path must be a text");
                       const auto path = runtime::scriptPath(argv[0]);
                       DIR* dir = path && !path->empty() ? ::opendir(path->c_str()) : nullptr;
                       if (!dir) return engine::value::null();
                       std::vector<engine::value> entries;
                       while (const dirent* entry = ::readdir(dir)) {
                         const std::string name = entry->d_name;
                         struct stat st {};
                         if (name == "." || name == ".." || ::fstatat(::dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
                           continue;
                         engine::value item = engine::value::make_map();
                         item.set_item("name", engine::value(name));
                         item.set_item("folder", engine::value(S_ISDIR(st.st_mode)));
                         item.set_item("modified", engine::value(static_cast<double>(st.st_mtime)));
                         entries.push_back(std::move(item));
                       }
                       ::closedir(dir);
                       return engine::value::make_array(std::move(entries));
                     }});
  // (title, filter, callback): the window's file dialog (docs/pages.md,
  // "Files the pupil chooses"); callback(null) when cancelled, else
  // callback({path, size, width, height}), the sizes of a picture measured
  // by the window (0 when it is none). The page keeps running meanwhile.
  o.extra.push_back({"chooseFile", 3, [](const engine::value* argv) {
                       if (!argv[0].is_string() || !argv[1].is_string())
                         throw engine::script_error("chooseFile: the title and the filter must be texts");
                       if (!argv[2].is_function()) throw engine::script_error("chooseFile: the callback must be a function");
                       engine::value params = engine::value::make_map();
                       params.set_item("title", argv[0]);
                       params.set_item("filter", argv[1]);
                       engine::value callback = argv[2];
                       engine::window_request("chooseFile", params, [callback](const engine::value& answer) {
                         try {
                           callback.call({answer.is_map() ? answer : engine::value::null()});
                         } catch (const std::exception&) {
                           // the page's console already shows the script's error
                         }
                       });
                       return engine::value(true);
                     }});
  return o;
}

std::shared_ptr<engine::view_host> makeWindowFunctions() {
  WindowScriptServices::Options o = windowOptions();
  o.workers = 8;
  return makeWindowFunctions(std::move(o), true);
}

std::shared_ptr<engine::view_host> makeWindowFunctions(WindowScriptServices::Options options, bool startTimers) {
  auto functions = std::make_shared<window_functions>(std::move(options), startTimers);
  if (!g_functions) {
    g_functions = functions.get();
    std::atexit(stopAtExit);
  }
  return functions;
}

#include "LauncherWindowFunctions.h"

#include <thread>

#include "FileUtil.h"
#include "UpdateRun.h"
#include "service_address.h"
#include "runtime/ScriptEvents.h"
#include "runtime/ScriptPath.h"

using engine::value;

namespace {

// A script's executable name, or nothing when it holds a NUL that the
// system would cut short.
std::optional<std::string> programName(const value& name) { return runtime::scriptPath(name); }

// The SHA-256 the update service gave with its offer, and the new
// "version.json", travel on the callback object, so "runUpdate" keeps its
// one argument.
std::string textOf(const value& callback, const char* key) {
  const value v = callback.get_item(key);
  return v.is_string() ? v.str() : std::string();
}

}  // namespace

WindowScriptServices::Options launcherWindowOptions(std::shared_ptr<ProcessControl> processes,
                                                    WindowScriptServices::Options o) {
  const unsigned threads = std::thread::hardware_concurrency();
  o.workers = threads > 0 ? static_cast<int>(threads) : o.workers;
  // The file functions serve the shared file library of the pages.
  o.offered = {{"desktopDir", 0}, {"threadTask", 3}, {"close", 0},      {"move", 2},
               {"move", 4},       {"transparent", 1}, {"home", 0},      {"fileRead", 1},
               {"fileWrite", 2},  {"fileExists", 1}, {"fileMakeDir", 1}};
  o.extra.insert(o.extra.end(), {
      {"appIsRunning", 1,
       [processes](const value* argv) -> value {
         auto name = programName(argv[0]);
         return name && processes->find(*name) != -1;
       }},
      {"killApp", 1,
       [processes](const value* argv) -> value {
         auto name = programName(argv[0]);
         const int pid = name ? processes->find(*name) : -1;
         if (pid == -1) return false;
         // A process that cannot be ended still counts as found; the page
         // learns that it runs from "appIsRunning".
         processes->kill(pid);
         return true;
       }},
      {"runProcess", 0,
       [processes](const value*) -> value {
         processes->start(kClientProgram);
         return true;
       }},
      // Where the online configuration is when the installation (or a test)
      // points elsewhere than the configuration script; "" otherwise.
      {"onlineConfigAddress", 0,
       [](const value*) -> value {
         return configuredAddress("QUILLMAR_ONLINE_CONFIG_HOST", "online_config_host").value_or("");
       }},
      {"runUpdate", 1,
       [processes](WindowScriptServices& services, const value* argv) -> value {
         const value callback = argv[0];
         const std::string sha = textOf(callback, "sha"), version = textOf(callback, "version");
         services.pool().enqueue([processes, callback, sha, version] {
           const bool ok = doUpdate(InstallFolders(FileUtil::currentDirectory()), sha, version, *processes);
           // The cause of a failure is in the log; the page learns the outcome.
           if (ok)
             runtime::raise(nullptr, callback, "success", value(""), value(0));
           else
             runtime::raise(nullptr, callback, "error", value(""), value(0));
         });
         return true;
       }},
  });
  return o;
}

#include "LauncherWindowFunctions.h"

#include <thread>

#include "runtime/ScriptPath.h"

using sciter::value;

const char* const kClientProgram = "QUILLMAR.exe";

namespace {

// A script's executable name, or nothing when it holds a NUL that the
// system would cut short.
std::optional<std::string> programName(const value& name) { return runtime::scriptPath(name); }

}  // namespace

WindowScriptServices::Options launcherWindowOptions(std::shared_ptr<ProcessControl> processes) {
  WindowScriptServices::Options o;
  const unsigned threads = std::thread::hardware_concurrency();
  o.workers = threads > 0 ? static_cast<int>(threads) : o.workers;
  o.offered = {{"desktopDir", 0}, {"threadTask", 3}};
  o.extra = {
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
  };
  return o;
}

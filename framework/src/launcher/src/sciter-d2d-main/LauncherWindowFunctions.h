// The updater window's script functions: the desktop folder, background
// tasks on the window's pool, the factories the extension adds, and control
// of the client process.
#pragma once

#include <memory>

#include "ProcessControl.h"
#include "runtime/WindowScriptServices.h"

// The client program the updater finds, ends and starts.
extern const char* const kClientProgram;

// The runtime's services restricted to the updater's table: "desktopDir",
// "threadTask" (object, method, options), "appIsRunning", "killApp",
// "runProcess", and every factory the extension adds. One worker per
// hardware thread; no timers.
WindowScriptServices::Options launcherWindowOptions(std::shared_ptr<ProcessControl> processes);

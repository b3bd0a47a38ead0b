// The updater window's script functions: the desktop folder, background
// tasks on the window's pool, the window's own requests, the factories the
// extension adds, control of the client process and the installation.
#pragma once

#include <memory>

#include "ProcessControl.h"
#include "runtime/WindowScriptServices.h"

// The runtime's services restricted to the updater's table: "desktopDir",
// "threadTask" (object, method, options), the window's "close", "move",
// "transparent" and "home", the file functions of the pages' file library,
// "appIsRunning", "killApp", "runProcess", "onlineConfigAddress",
// "runUpdate" ({sha, success, error}: the package's expected SHA-256 and
// the handlers), and every factory the extension adds. One worker per
// hardware thread; no timers. base carries the window's request and home
// hooks.
WindowScriptServices::Options launcherWindowOptions(std::shared_ptr<ProcessControl> processes,
                                                    WindowScriptServices::Options base = {});

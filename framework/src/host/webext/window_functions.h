// The main window's script functions, as the web process offers them to
// every page through `view`.
#pragma once

#include <memory>

#include "runtime/WindowScriptServices.h"
#include "engine/view_host.h"

// Options that send window requests to this window and know the program's
// folder; a program's table starts from them.
WindowScriptServices::Options windowOptions();
// The main client's window functions.
std::shared_ptr<engine::view_host> makeWindowFunctions();
// A window's functions over services with these options (another program's
// table); its timer loop starts only when startTimers.
std::shared_ptr<engine::view_host> makeWindowFunctions(WindowScriptServices::Options options, bool startTimers);

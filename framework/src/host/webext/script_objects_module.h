// Script objects whose libraries are large (FFmpeg, SDL and what they pull
// in) live in modules of their own, beside the extension in "objects/", and
// are loaded the first time a page makes one of them: the web process then
// starts without loading them, which the first page does not need.
//
// A module links its own copy of the engine's static libraries, so its
// entry gets the process's script-thread dispatcher to post through, the
// process's result road (closed with the window), and a table to add its
// factories to.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/main_thread.h"
#include "runtime/AssetFactories.h"

// What a module exports under this name.
using ScriptObjectsEntry = void (*)(AssetFactories& factories,
                                    std::shared_ptr<engine::main_thread::dispatcher> scriptThread,
                                    std::atomic<bool>* roadClosed);
constexpr char kScriptObjectsEntry[] = "quillmar_add_script_objects";

struct ModuleFactory {
  std::string name;
  int argc = 0;
};

// Adds factories that load `module` (a file name in "objects/" beside the
// extension) on the first call of any of them, then hand every call to the
// factory of the same name the module added. A module that cannot be
// loaded is a script error naming it, at each call.
void addOnFirstUse(AssetFactories& factories, const std::string& module, const std::vector<ModuleFactory>& names);

// Script objects whose libraries are large (FFmpeg, SDL and what they pull
// in) live in modules of their own, beside the extension in "objects/", and
// are loaded the first time a page makes one of them: the web process then
// starts without loading them, which the first page does not need.
//
// A module shares the engine's and the runtime's libraries with the
// extension (the script thread, the result road); its entry adds its
// factories to the table it is given.
#pragma once

#include <string>
#include <vector>

#include "runtime/AssetFactories.h"

// What a module exports under this name.
using ScriptObjectsEntry = void (*)(AssetFactories& factories);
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

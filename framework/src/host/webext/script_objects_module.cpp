#include "script_objects_module.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <mutex>

#include "engine/value.h"

namespace {

// The folder of this extension's own file, links resolved: the client's
// test copies link the folder from elsewhere.
std::string extensionFolder() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<const void*>(&extensionFolder), &info) || !info.dli_fname) return ".";
  char resolved[PATH_MAX];
  std::string path = realpath(info.dli_fname, resolved) ? resolved : info.dli_fname;
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

struct LoadedModule {
  std::once_flag once;
  std::string error;          // empty once loaded
  AssetFactories factories;  // what the module's entry added
};

void load(const std::string& module, LoadedModule& state) {
  const std::string path = extensionFolder() + "/objects/" + module;
  // The module stays loaded for the life of the process: its objects and
  // their classes point into it.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    state.error = "cannot load " + path + ": " + (why ? why : "unknown error");
    return;
  }
  auto entry = reinterpret_cast<ScriptObjectsEntry>(dlsym(handle, kScriptObjectsEntry));
  if (!entry) {
    state.error = path + " has no " + kScriptObjectsEntry;
    return;
  }
  entry(state.factories);
}

}  // namespace

void addOnFirstUse(AssetFactories& factories, const std::string& module, const std::vector<ModuleFactory>& names) {
  auto state = std::make_shared<LoadedModule>();
  for (const auto& wanted : names) {
    factories.add(wanted.name, wanted.argc, [module, state, wanted](const engine::value* argv) {
      std::call_once(state->once, [&] { load(module, *state); });
      if (!state->error.empty()) throw engine::script_error(state->error);
      auto create = state->factories.find(wanted.name, wanted.argc);
      if (!create) throw engine::script_error(module + " gives no " + wanted.name);
      return create(argv);
    });
  }
}

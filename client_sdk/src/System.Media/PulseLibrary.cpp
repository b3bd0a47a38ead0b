#include "PulseLibrary.h"

#include <dlfcn.h>

namespace System {
namespace Media {

namespace {

bool load(PulseApi& api) {
  // Stays loaded for the process, like a linked library.
  void* lib = dlopen("libpulse.so.0", RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) return false;
  bool complete = true;
#define QM_PULSE_RESOLVE(name)                                            \
  api.name = reinterpret_cast<decltype(&::name)>(dlsym(lib, #name));     \
  complete = complete && api.name != nullptr;
  QM_PULSE_FUNCTIONS(QM_PULSE_RESOLVE)
#undef QM_PULSE_RESOLVE
  return complete;
}

}  // namespace

const PulseApi* pulseLibrary() {
  static PulseApi api;
  static const bool loaded = load(api);
  return loaded ? &api : nullptr;
}

}  // namespace Media
}  // namespace System

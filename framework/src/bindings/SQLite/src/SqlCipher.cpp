#include "SqlCipher.h"

#include <dlfcn.h>

#include <string>

#include "engine/value.h"

namespace sqlite {

namespace {

// The sanitizer runtimes refuse RTLD_DEEPBIND; their test processes hold
// no other SQLite anyway.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kOpenFlags = RTLD_NOW | RTLD_LOCAL;
#else
constexpr int kOpenFlags = RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND;
#endif

struct Loaded {
  SqlCipherApi api;
  std::string error;
};

Loaded load() {
  Loaded l;
  void* lib = dlopen("libsqlcipher.so.0", kOpenFlags);
  if (!lib) {
    const char* why = dlerror();
    l.error = std::string("cannot load SQLCipher: ") + (why ? why : "unknown error");
    return l;
  }
#define QM_SQLCIPHER_RESOLVE(name)                                                \
  l.api.name = reinterpret_cast<decltype(&::name)>(dlsym(lib, #name));           \
  if (!l.api.name) l.error = "SQLCipher lacks " #name;
  QM_SQLCIPHER_FUNCTIONS(QM_SQLCIPHER_RESOLVE)
#undef QM_SQLCIPHER_RESOLVE
  return l;  // the library stays loaded for the process
}

}  // namespace

const SqlCipherApi& sqlcipher() {
  static const Loaded loaded = load();
  if (!loaded.error.empty()) throw engine::script_error(loaded.error);
  return loaded.api;
}

}  // namespace sqlite

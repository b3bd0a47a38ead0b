#include "AlsaMessages.h"

#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace System {
namespace Media {
namespace SDL {

namespace {

// libasound's snd_lib_error_handler_t and the calls used here.
using ErrorHandler = void (*)(const char* file, int line, const char* function, int err, const char* fmt, ...);
using SetErrorHandler = int (*)(ErrorHandler);
using ErrorText = const char* (*)(int);

// ALSA may speak from SDL's device threads too; kept bounded whoever speaks.
constexpr size_t kMostKept = 16 * 1024;

struct Kept {
  std::mutex lock;
  std::string lines;
  ErrorText errorText = nullptr;
};

// Never destroyed: ALSA may speak while static destructors close devices.
Kept& kept() {
  static auto* k = new Kept;
  return *k;
}

void keep(const char* file, int line, const char* function, int err, const char* fmt, ...) {
  char text[1024];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(text, sizeof text, fmt, args);
  va_end(args);
  Kept& k = kept();
  std::lock_guard<std::mutex> hold(k.lock);
  // As ALSA's own handler writes it.
  const char* reason = err == 0 ? nullptr : k.errorText ? k.errorText(err) : "error";
  char message[1536];
  std::snprintf(message, sizeof message, "ALSA lib %s:%i:(%s) %s%s%s\n", file ? file : "", line,
                function ? function : "", text, reason ? ": " : "", reason ? reason : "");
  if (k.lines.size() + std::strlen(message) <= kMostKept) k.lines += message;
}

bool install() {
  // Stays loaded for the process; SDL's own loading of it finds this one.
  void* lib = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) return false;
  auto set = reinterpret_cast<SetErrorHandler>(dlsym(lib, "snd_lib_error_set_handler"));
  {
    std::lock_guard<std::mutex> hold(kept().lock);
    kept().errorText = reinterpret_cast<ErrorText>(dlsym(lib, "snd_strerror"));
  }
  return set != nullptr && set(&keep) == 0;
}

}  // namespace

void AlsaMessages::capture() {
  static const bool installed = install();
  (void)installed;
}

std::string AlsaMessages::take() {
  Kept& k = kept();
  std::lock_guard<std::mutex> hold(k.lock);
  std::string lines;
  lines.swap(k.lines);
  return lines;
}

}  // namespace SDL
}  // namespace Media
}  // namespace System

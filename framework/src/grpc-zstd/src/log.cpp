#include "grpc-zstd/log.h"

#include <cstdarg>
#include <cstdio>

namespace grpc_zstd {

void log_line(log_severity severity, const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // One fprintf call per line keeps lines of concurrent callers whole.
  std::fprintf(stderr, "%c %s\n", severity == log_severity::error ? 'E' : 'I', text);
}

}  // namespace grpc_zstd

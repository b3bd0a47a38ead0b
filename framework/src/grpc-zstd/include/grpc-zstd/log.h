#pragma once

namespace grpc_zstd {

enum class log_severity { info, error };

// Writes one plain line to stderr: a severity letter, a blank and the text.
void log_line(log_severity severity, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace grpc_zstd

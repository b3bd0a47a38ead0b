/*
 * Picks a compression algorithm for a level from the algorithms a peer accepts, ranking the
 * accepted message algorithms and taking the first, middle or last of them.
 */
#include "grpc-zstd/compression_level.h"

#include <cstdlib>

#include "grpc-zstd/log.h"

namespace grpc_zstd {

message_algorithm message_algorithm_for_level(compression_level level, uint32_t accepted_message_set) {
  int value = static_cast<int>(level);
  if (value < 0 || value > static_cast<int>(compression_level::high)) {
    log_line(log_severity::error, "Unknown message compression level %d.", value);
    std::abort();
  }
  // Increasing order of compression.
  constexpr message_algorithm ranking[] = {message_algorithm::gzip, message_algorithm::zstd,
                                           message_algorithm::deflate};
  message_algorithm accepted[std::size(ranking)];
  size_t n = 0;
  for (auto a : ranking)
    if (accepted_message_set & (1u << static_cast<int>(a))) accepted[n++] = a;
  // Identity is not in the ranking, so a set accepting only identity gives none. Example: set
  // 0b0110 lists [gzip, deflate], n is 2; low gives gzip, medium accepted[1] deflate, high
  // deflate.
  if (level == compression_level::none || n == 0) return message_algorithm::none;

  switch (level) {
    case compression_level::low: return accepted[0];
    case compression_level::medium: return accepted[n / 2];
    default: return accepted[n - 1];
  }
}

algorithm algorithm_for_level(compression_level level, uint32_t accepted_combined_set) {
  // Out-of-range levels are logged and mapped to none here rather than reaching the abort in
  // message_algorithm_for_level.
  if (level == compression_level::none) return algorithm::none;
  if (static_cast<int>(level) < 0 || level > compression_level::high) {
    log_line(log_severity::error, "Unknown compression level: %d", static_cast<int>(level));
    return algorithm::none;
  }
  auto chosen = combined_algorithm_from(
      message_algorithm_for_level(level, message_set_from_combined(accepted_combined_set)), stream_algorithm::identity);
  if (!chosen) {
    log_line(log_severity::error, "Parse compression level error");
    return algorithm::none;
  }
  return *chosen;
}

}  // namespace grpc_zstd

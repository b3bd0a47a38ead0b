#pragma once
// Choice of an algorithm for a compression level among the accepted ones.

#include <cstdint>

#include "grpc-zstd/compression_algorithms.h"

namespace grpc_zstd {

enum class compression_level : int { none = 0, low, medium, high, count };

// Ranks the accepted message algorithms gzip, zstdcompressor, deflate; low
// picks the first, medium the one at n / 2, high the last. Level none, or a
// set that accepts nothing beyond identity, gives none. A level above high is
// a programming error: it is logged and the process aborts.
message_algorithm message_algorithm_for_level(compression_level level, uint32_t accepted_message_set);

// The same over a combined set; only message algorithms are ever chosen.
algorithm algorithm_for_level(compression_level level, uint32_t accepted_combined_set);

}  // namespace grpc_zstd

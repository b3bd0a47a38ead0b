#pragma once
// Whole-message compression by message algorithm: identity, deflate (zlib
// framing), gzip (gzip framing) and zstdcompressor (our codec).

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "grpc-zstd/compression_algorithms.h"

namespace grpc_zstd {

// Compresses the message held in `input`. Returns true when `out` holds the
// compressed form; false when it holds a copy of the input (identity, an
// unknown algorithm, an encoder failure, or deflate/gzip output that is not
// smaller than the input). zstdcompressor output is used even when larger.
bool message_compress(message_algorithm algorithm, const std::vector<std::string_view>& input, std::string& out);

// Decompresses into `out`; false on failure or when the result would exceed
// max_size. Identity copies.
bool message_decompress(message_algorithm algorithm, const std::vector<std::string_view>& input, size_t max_size,
                        std::string& out);

}  // namespace grpc_zstd

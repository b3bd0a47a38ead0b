#pragma once
// Header values that list a set of algorithms: "grpc-accept-encoding" for
// message algorithms, "accept-encoding" for stream algorithms. Members appear
// in id order joined by "," without blanks; one interned value per set, so
// equal sets always give the same storage.

#include <cstdint>
#include <string_view>

namespace grpc_zstd {

// message_set: bits 0..3 (identity, deflate, gzip, zstdcompressor); higher
// bits are ignored.
std::string_view message_accept_encoding(uint32_t message_set);
// stream_set: bits 0..2 (identity, gzip, zstdcompressor); higher bits are
// ignored.
std::string_view stream_accept_encoding(uint32_t stream_set);

}  // namespace grpc_zstd

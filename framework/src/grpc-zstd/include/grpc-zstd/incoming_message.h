#pragma once
// Reading a received message for a peer that sees the message's
// "grpc-encoding" header and compressed flag (a server speaking HTTP/2
// itself); the client behind the system gRPC sees neither and uses
// decode_reply instead.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace grpc_zstd {

// A message with the compressed flag clear is taken as it is. With the flag
// set, the algorithm named by `grpc_encoding` decompresses it; an unknown name
// is logged and the data is read as uncompressed. False (logged) when
// decompression fails or exceeds max_size: the message counts as not
// received.
bool read_incoming_message(std::string_view grpc_encoding, bool compressed_flag,
                           const std::vector<std::string_view>& payload, size_t max_size, std::string& out);

}  // namespace grpc_zstd

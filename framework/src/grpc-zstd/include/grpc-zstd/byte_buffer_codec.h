#pragma once
// The codec over grpc::ByteBuffer, for code that calls through
// grpc::GenericStub or serves raw messages.

#include <grpcpp/support/byte_buffer.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace grpc_zstd {

// Client side: a reply as gRPC hands it over. A transformed frame is decoded;
// anything else is passed through as plain bytes (was_compressed=false).
// Returns false when a transformed frame fails to decode (the call then
// fails).
bool decode_reply(const grpc::ByteBuffer& reply, size_t max_size, std::string& out, bool* was_compressed = nullptr);

// Server side: the reply to send. The transformed frame when encoding works,
// otherwise the plain message (which the client passes through). Returns
// whether the reply is compressed.
bool encode_reply(std::string_view plain, grpc::ByteBuffer& reply);

}  // namespace grpc_zstd

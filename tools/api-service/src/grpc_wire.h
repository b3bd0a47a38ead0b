// Small pieces of the gRPC-over-HTTP/2 wire form.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace api_service {

// grpc-message values are percent-encoded outside printable ASCII.
std::string percent_encode(std::string_view text);

// "grpc-timeout" value ("250m", "10S", ...); nothing when malformed.
std::optional<std::chrono::nanoseconds> parse_grpc_timeout(std::string_view v);

// Length-prefixed message: flag byte, 4-byte big-endian length, payload.
std::string frame_message(std::string_view payload, bool compressed);

}  // namespace api_service

#pragma once
// Numbering, names and bit sets of the compression algorithms with
// "zstdcompressor" added (the numbering that goes over the wire):
//   0 identity, 1 deflate, 2 gzip, 3 zstdcompressor, 4 stream/gzip,
//   5 stream/zstdcompressor.
// The stream zstd entry exists in names and bit sets only.

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace grpc_zstd {

enum class algorithm : int { none = 0, deflate, gzip, zstd, stream_gzip, stream_zstd, count };
enum class message_algorithm : int { none = 0, deflate, gzip, zstd, count };
enum class stream_algorithm : int { identity = 0, gzip, zstd, count };

// Every algorithm of the combined numbering: a channel's default enabled set.
constexpr uint32_t default_enabled_algorithms = 63;

// Names; nullopt for values without one.
std::optional<std::string_view> algorithm_name(algorithm a);
std::optional<std::string_view> message_algorithm_name(message_algorithm a);

// Parsers; nullopt for unknown names.
std::optional<algorithm> algorithm_parse(std::string_view name);
std::optional<message_algorithm> message_algorithm_parse(std::string_view name);
std::optional<stream_algorithm> stream_algorithm_parse(std::string_view name);

// Parsers for header values: unknown names give the count.
message_algorithm message_algorithm_from_slice(std::string_view value);
stream_algorithm stream_algorithm_from_slice(std::string_view value);

// The header that announces an encoding: ("grpc-encoding", name) for message
// algorithms, ("content-encoding", name) for stream algorithms.
using header = std::pair<std::string_view, std::string_view>;
std::optional<header> message_encoding_header(message_algorithm a);
std::optional<header> stream_encoding_header(stream_algorithm a);

// Bit-set conversions (bit i stands for algorithm i of its numbering).
uint32_t message_set_from_combined(uint32_t combined);
uint32_t stream_set_from_combined(uint32_t combined);
uint32_t combined_set_from(uint32_t message_set, uint32_t stream_set);

// Algorithm conversions.
message_algorithm message_algorithm_from_combined(algorithm a);
stream_algorithm stream_algorithm_from_combined(algorithm a);
// nullopt when both are set or either is out of range.
std::optional<algorithm> combined_algorithm_from(message_algorithm m, stream_algorithm s);

}  // namespace grpc_zstd

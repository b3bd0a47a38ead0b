/*
 * Maps algorithm names to enums and back, and converts between separate message and stream
 * algorithm sets and one combined set. Each enum value is the index of its name in a table, so
 * parse and name_of do every lookup; the combined numbering holds identity and the three message
 * algorithms in bits 0 to 3 and the two stream algorithms in bits 4 and 5.
 */
#include "grpc-zstd/compression_algorithms.h"

#include <array>

namespace grpc_zstd {
namespace {

constexpr std::array<std::string_view, 6> algorithm_names = {
    "identity", "deflate", "gzip", "zstdcompressor", "stream/gzip", "stream/zstdcompressor"};
constexpr std::array<std::string_view, 4> message_names = {"identity", "deflate", "gzip", "zstdcompressor"};
constexpr std::array<std::string_view, 3> stream_names = {"identity", "gzip", "zstdcompressor"};

template <typename Enum, size_t N>
std::optional<Enum> parse(const std::array<std::string_view, N>& names, std::string_view name) {
  for (size_t i = 0; i < N; ++i)
    if (names[i] == name) return static_cast<Enum>(i);
  return std::nullopt;
}

template <size_t N>
std::optional<std::string_view> name_of(const std::array<std::string_view, N>& names, int index) {
  // Any index outside the table, negative ones included, gives nullopt.
  if (index < 0 || static_cast<size_t>(index) >= N) return std::nullopt;
  return names[index];
}

}  // namespace

std::optional<std::string_view> algorithm_name(algorithm a) {
  return name_of(algorithm_names, static_cast<int>(a));
}
std::optional<std::string_view> message_algorithm_name(message_algorithm a) {
  return name_of(message_names, static_cast<int>(a));
}

std::optional<algorithm> algorithm_parse(std::string_view name) { return parse<algorithm>(algorithm_names, name); }
std::optional<message_algorithm> message_algorithm_parse(std::string_view name) {
  return parse<message_algorithm>(message_names, name);
}
std::optional<stream_algorithm> stream_algorithm_parse(std::string_view name) {
  return parse<stream_algorithm>(stream_names, name);
}

message_algorithm message_algorithm_from_slice(std::string_view value) {
  // An unknown name turns into the count sentinel, which callers compare against to spot it.
  return message_algorithm_parse(value).value_or(message_algorithm::count);
}
stream_algorithm stream_algorithm_from_slice(std::string_view value) {
  return stream_algorithm_parse(value).value_or(stream_algorithm::count);
}

std::optional<header> message_encoding_header(message_algorithm a) {
  auto name = name_of(message_names, static_cast<int>(a));
  if (!name) return std::nullopt;
  return header{"grpc-encoding", *name};
}
std::optional<header> stream_encoding_header(stream_algorithm a) {
  auto name = name_of(stream_names, static_cast<int>(a));
  if (!name) return std::nullopt;
  return header{"content-encoding", *name};
}

uint32_t message_set_from_combined(uint32_t combined) { return combined & 15u; }
uint32_t stream_set_from_combined(uint32_t combined) {
  // Combined bits 4 and 5 move to stream bits 1 and 2, and identity stays in bit 0: combined
  // 0b101001 gives 0b101, identity plus zstdcompressor.
  return (((combined >> 4) << 1) & 7u) | (combined & 1u);
}
uint32_t combined_set_from(uint32_t message_set, uint32_t stream_set) {
  // The inverse: message 0b1001 with stream 0b101 gives 0b101001 again; identity is the shared bit
  // 0 of both sets.
  return message_set | ((stream_set >> 1) << 4) | (stream_set & 1u);
}

// Stream algorithms and none all become message none.
message_algorithm message_algorithm_from_combined(algorithm a) {
  switch (a) {
    case algorithm::deflate: return message_algorithm::deflate;
    case algorithm::gzip: return message_algorithm::gzip;
    case algorithm::zstd: return message_algorithm::zstd;
    default: return message_algorithm::none;
  }
}
stream_algorithm stream_algorithm_from_combined(algorithm a) {
  switch (a) {
    case algorithm::stream_gzip: return stream_algorithm::gzip;
    case algorithm::stream_zstd: return stream_algorithm::zstd;
    default: return stream_algorithm::identity;
  }
}

std::optional<algorithm> combined_algorithm_from(message_algorithm m, stream_algorithm s) {
  // A message and a stream algorithm together have no combined value: (gzip, gzip) gives nullopt,
  // while (gzip, identity) gives gzip and (none, gzip) gives stream_gzip.
  if (m != message_algorithm::none && s != stream_algorithm::identity) return std::nullopt;
  if (m == message_algorithm::none) {
    switch (s) {
      case stream_algorithm::identity: return algorithm::none;
      case stream_algorithm::gzip: return algorithm::stream_gzip;
      case stream_algorithm::zstd: return algorithm::stream_zstd;
      default: return std::nullopt;
    }
  }
  switch (m) {
    case message_algorithm::deflate: return algorithm::deflate;
    case message_algorithm::gzip: return algorithm::gzip;
    case message_algorithm::zstd: return algorithm::zstd;
    default: return std::nullopt;
  }
}

}  // namespace grpc_zstd

/*
 * Builds the comma-separated accept-encoding text for a bitset of message or stream algorithms,
 * where bit i stands for the algorithm with enum value i; each numbering's table of every subset
 * is built once and then only indexed.
 */
#include "grpc-zstd/accept_encoding.h"

#include <array>
#include <string>

#include "grpc-zstd/compression_algorithms.h"

namespace grpc_zstd {
namespace {

// The value of every subset of the `Count` algorithms of one numbering.
template <typename Enum, size_t Count, typename NameOf>
std::array<std::string, (1u << Count)> all_set_values(NameOf name_of) {
  std::array<std::string, (1u << Count)> values;
  // Set 0b1010 has bits 1 and 3, giving "deflate,zstdcompressor" for message algorithms; set 0
  // gives an empty string.
  for (uint32_t set = 0; set < values.size(); ++set)
    for (size_t i = 0; i < Count; ++i)
      if (set & (1u << i)) {
        if (!values[set].empty()) values[set] += ',';
        values[set] += name_of(static_cast<Enum>(i));
      }
  return values;
}

}  // namespace

std::string_view message_accept_encoding(uint32_t message_set) {
  constexpr size_t count = static_cast<size_t>(message_algorithm::count);
  static const auto values = all_set_values<message_algorithm, count>(
      [](message_algorithm a) { return *message_algorithm_name(a); });
  // Bits above the numbering's count are masked off, so any input indexes inside the table.
  return values[message_set & ((1u << count) - 1)];
}

std::string_view stream_accept_encoding(uint32_t stream_set) {
  constexpr size_t count = static_cast<size_t>(stream_algorithm::count);
  static const auto values = all_set_values<stream_algorithm, count>(
      [](stream_algorithm a) { return stream_encoding_header(a)->second; });
  return values[stream_set & ((1u << count) - 1)];
}

}  // namespace grpc_zstd

// The codec's reply decoder on arbitrary bytes, split into up to three
// slices as gRPC may hand a reply over.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "grpc-zstd/zstd_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The first two bytes place the cuts, the rest is the payload.
  std::string_view payload(reinterpret_cast<const char*>(data) + 2, size - 2);
  size_t first = std::min<size_t>(data[0], payload.size());
  size_t second = std::min<size_t>(first + data[1], payload.size());
  std::vector<std::string_view> slices = {payload.substr(0, first), payload.substr(first, second - first),
                                          payload.substr(second)};
  constexpr size_t max_size = 1 << 20;
  std::string out;
  auto status = grpc_zstd::zstd_decode(slices, max_size, out);
  if (status == grpc_zstd::decode_status::ok) {
    if (out.size() > max_size) abort();
    // What decodes is one frame: it encodes and decodes back to itself.
    std::string again, back;
    if (!grpc_zstd::zstd_encode(out, again)) abort();
    if (grpc_zstd::zstd_decode({again}, max_size, back) != grpc_zstd::decode_status::ok || back != out) abort();
  } else if (!out.empty()) {
    abort();
  }
  return 0;
}

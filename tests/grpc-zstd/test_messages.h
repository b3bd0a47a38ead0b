#pragma once
// Message bodies shared by the codec tests.

#include <cstddef>
#include <string>

namespace grpc_zstd_test {

// The receive limit the tests decode under.
constexpr size_t receive_limit = 4 << 20;

// Repetitive reply-like text of exactly `size` bytes.
inline std::string sample_message(size_t size) {
  std::string text;
  while (text.size() < size) text += "word=apple;meaning=a round fruit;lesson=7;";
  text.resize(size);
  return text;
}

}  // namespace grpc_zstd_test

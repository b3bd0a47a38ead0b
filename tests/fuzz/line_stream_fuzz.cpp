// Line streams decoded from arbitrary bytes: every line handed out ends
// with its line feed (only the last piece may lack one) and stays within
// the line bound; errors are thrown, never anything worse.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "net/StreamState.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  StreamState s;
  s.setCompressed(std::string(reinterpret_cast<const char*>(data), size));
  bool last = false;
  try {
    while (auto line = s.nextLine()) {
      if (last || line->empty() || line->size() > StreamState::kMaxLineBytes + 1) abort();
      if (line->back() != '\n') last = true;
    }
    if (!s.usedUp()) abort();
  } catch (const std::runtime_error&) {
    if (s.usedUp()) abort();
  }
  return 0;
}

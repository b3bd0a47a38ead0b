// The UI archive reader on arbitrary bytes: the first byte is the length of
// a name to look up, then the name, then the archive.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size_t(data[0]) + 1 > size) return 0;
  const std::string name(reinterpret_cast<const char*>(data) + 1, data[0]);
  const uint8_t* bytes = data + 1 + data[0];
  const size_t length = size - 1 - data[0];
  engine::archive a;
  if (!a.open(bytes, length)) return 0;
  for (const std::string& path : {name, std::string("main.htm"), std::string("a")}) {
    auto item = a.get(path);
    // Nothing unpacks beyond what its stored bytes can hold.
    if (item && item->size() > length * 88 + 264) abort();
  }
  return 0;
}

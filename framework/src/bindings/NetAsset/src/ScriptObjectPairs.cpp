/*
 * Lists a script object's entries as text pairs in items() order: strings and bytes give their
 * bytes, integers their decimal digits, and other values empty text.
 */
#include "net-asset/ScriptObjectPairs.h"

namespace ScriptObjectPairs {

std::string valueToText(const engine::value& v) {
  if (v.is_string()) return v.str();
  if (v.is_bytes()) {
    const auto& b = v.bytes();
    return std::string(b.begin(), b.end());
  }
  if (v.is_int()) return std::to_string(v.get_int());
  return std::string();
}

std::vector<std::pair<std::string, std::string>> enumerate(const engine::value& obj) {
  std::vector<std::pair<std::string, std::string>> pairs;
  // A value that is no object gives an empty list.
  if (!obj.is_object()) return pairs;
  pairs.reserve(obj.items().size());
  for (const auto& [key, val] : obj.items()) pairs.emplace_back(valueToText(key), valueToText(val));
  return pairs;
}

}  // namespace ScriptObjectPairs

// "res:" URLs name resources of the executable: "res:[res:][//]name[.ext]".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct ExecutableResourceName {
  static constexpr int kHtmlType = 23;  // the HTML resource type
  std::string name;                     // without extension and leading "//"
  int typeId = 0;                       // kHtmlType, or 0 for a named type
  std::string typeName;                 // the extension when typeId is 0
};

// The resource a "res:" URL's rest names; nothing for an empty name or one
// longer than 259 characters.
std::optional<ExecutableResourceName> executableResourceName(const std::string& rest);

// The program carries no executable resources on this platform: always
// nothing, so every "res:" request is discarded.
std::optional<std::vector<uint8_t>> findExecutableResource(const ExecutableResourceName& resource);

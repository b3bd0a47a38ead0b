/*
 * Turns text into a path; text holding a NUL byte gives none.
 */
#include "runtime/ScriptPath.h"

namespace runtime {

std::optional<std::string> scriptPath(const engine::value& text) {
  std::string path = text.to_string();
  if (path.find('\0') != std::string::npos) return std::nullopt;
  return path;
}

}  // namespace runtime

/*
 * Undefined reads as empty text, strings as themselves, and others through to_string.
 */
#include "net-asset/ScriptText.h"

std::string simpleText(const engine::value& v) {
  if (v.is_undefined()) return std::string();
  if (v.is_string()) return v.str();
  return v.to_string();
}

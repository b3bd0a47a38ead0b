// The text of the script error a native method call raises.
#pragma once

#include <functional>
#include <string>

#include "engine/value.h"

inline std::string errorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const engine::script_error& e) {
    return e.what();
  }
  return "no error";
}

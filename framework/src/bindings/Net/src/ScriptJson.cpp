/*
 * Converts script values recursively into ordered nlohmann JSON and dumps them compactly. Invalid
 * UTF-8 in strings is replaced instead of throwing.
 */
#include "ScriptJson.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace {

// Members keep the script object's order, as JSON.stringify writes them.
using json = nlohmann::ordered_json;

bool leftOut(const engine::value& v) { return v.is_undefined() || v.is_function(); }

json toJson(const engine::value& v) {
  switch (v.kind()) {
    case engine::value::type::boolean:
      return v.get_bool();
    case engine::value::type::integer:
      return v.get_int();
    case engine::value::type::floating: {
      double d = v.get_double();
      // NaN and the infinities become null, as JSON has no form for them.
      return std::isfinite(d) ? json(d) : json(nullptr);
    }
    case engine::value::type::string:
      return v.str();
    case engine::value::type::bytes:
      return json(v.bytes());
    case engine::value::type::array: {
      json out = json::array();
      // In arrays a left-out value keeps its slot as null, e.g. [1, undefined] gives [1,null].
      for (const auto& item : v.array_items()) out.push_back(leftOut(item) ? json(nullptr) : toJson(item));
      return out;
    }
    case engine::value::type::map: {
      json out = json::object();
      for (const auto& [key, item] : v.items())
        if (!leftOut(item)) out[key.str().empty() ? key.to_string() : key.str()] = toJson(item);
      return out;
    }
    default:
      // null, undefined at top level and every other kind become null.
      return nullptr;
  }
}

}  // namespace

std::string scriptJson(const engine::value& v) {
  return toJson(v).dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string jsonStringLiteral(const std::string& text) {
  return json(text).dump(-1, ' ', false, json::error_handler_t::replace);
}

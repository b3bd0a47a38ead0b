// The common form of a script shim (passport_t::script_shim): a plain
// object that passes every member of the native object through, bound to
// it, except the members a factory of the class's own makes. `members` is a
// JavaScript function expression taking the native object and answering an
// object of those members, e.g. "(native) => ({exec: (...a) => native.exec(...a)})".
// A plain object and not a Proxy: a Proxy's trap on every member read costs
// as much as a short method's whole call.
#pragma once

#include <string>

namespace engine::om {

inline std::string pass_through_shim(const std::string& members) {
  return "(native) => {\n"
         "  const own = (" + members + ")(native);\n"
         R"JS(  const shim = {};
  const hidden = (key, descriptor) =>
    Object.defineProperty(shim, key, Object.assign({enumerable: false, configurable: true}, descriptor));
  for (const key of Object.keys(own)) hidden(key, {value: own[key], writable: true});
  for (let proto = Object.getPrototypeOf(native); proto && proto !== Object.prototype; proto = Object.getPrototypeOf(proto)) {
    for (const key of Object.getOwnPropertyNames(proto)) {
      if (key === 'constructor' || Object.prototype.hasOwnProperty.call(shim, key)) continue;
      const d = Object.getOwnPropertyDescriptor(proto, key);
      if (typeof d.value === 'function') hidden(key, {value: d.value.bind(native), writable: true});
      else hidden(key, {get: () => native[key], set: d.set ? (v) => { native[key] = v; } : undefined});
    }
  }
  return shim;
})JS";
}

}  // namespace engine::om

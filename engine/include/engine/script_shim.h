// The common form of a script shim (passport_t::script_shim): a Proxy that
// passes every member of the native object through, bound to it, except
// the members a factory of the class's own makes. `members` is a JavaScript
// function expression taking the native object and answering an object of
// those members, e.g. "(native) => ({exec: (...a) => native.exec(...a)})".
#pragma once

#include <string>

namespace engine::om {

inline std::string pass_through_shim(const std::string& members) {
  return "(native) => {\n"
         "  const own = (" + members + ")(native);\n"
         R"JS(  const bound = new Map();
  return new Proxy(native, {
    get(target, key) {
      if (Object.prototype.hasOwnProperty.call(own, key)) return own[key];
      const member = target[key];
      if (typeof member !== 'function') return member;
      let b = bound.get(key);
      if (b === undefined || b.member !== member) {
        b = {member, fn: member.bind(target)};
        bound.set(key, b);
      }
      return b.fn;
    },
  });
})JS";
}

}  // namespace engine::om

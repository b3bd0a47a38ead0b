/*
 * Gives script objects an end. destroy ends the object's life and frees its resources once, and
 * the passport wrapper makes every other method answer an error afterwards.
 */
#include "runtime/ScriptObject.h"

namespace runtime {

const char* const ScriptObject::kDestroyed = "invalid instance";

engine::value ScriptObject::destroy() {
  life_->end();
  // exchange makes a repeated destroy skip freeResources.
  if (!released_.exchange(true)) freeResources();
  return 0;
}

namespace detail {

engine::om::passport_t refuseAfterDestroy(engine::om::passport_t own,
                                          std::function<const ScriptObject&(engine::om::iasset*)> objectOf) {
  for (auto& m : own.methods) {
    if (m.name == "destroy") continue;
    m.invoke = [inner = std::move(m.invoke), objectOf](engine::om::iasset* self, const engine::value* argv) {
      if (objectOf(self).destroyed()) return engine::value::error(ScriptObject::kDestroyed);
      return inner(self, argv);
    };
  }
  return own;
}

}  // namespace detail

}  // namespace runtime

// The life of a native script object, kept in one place so that every object
// ends it the same way:
//   - destroy() (the page is done with the object) ends the life: results
//     still in flight, queued or raised later reach nothing (ScriptEvents.h);
//     then the object lets go of what it holds (freeResources(), once) and
//     answers the integer 0, the second time too;
//   - any other method called after destroy() is refused with "invalid
//     instance" (a page's misuse: the page gets an exception); the object
//     lives on until the page's last reference goes, and its destructor
//     ends the life if destroy() never ran.
// An object derives from ScriptObject beside its engine base, raises its
// events with life(), and builds its passport with scriptObjectPassport(),
// which adds "destroy" and the after-destroy guard to its own methods.
#pragma once

#include <atomic>
#include <functional>
#include <type_traits>

#include "engine/asset.h"
#include "runtime/ScriptEvents.h"

namespace runtime {

class ScriptObject {
 public:
  ScriptObject(const ScriptObject&) = delete;
  ScriptObject& operator=(const ScriptObject&) = delete;

  // "destroy": safe from any thread, and more than once.
  engine::value destroy();
  bool destroyed() const { return !life_->alive(); }

  // The text a method called after destroy() throws.
  static const char* const kDestroyed;

 protected:
  ScriptObject() = default;
  // Ends the life. An object whose freeResources() stops threads calls
  // destroy() in its own destructor, while its members still exist.
  virtual ~ScriptObject() { life_->end(); }

  // Shared with the work the object starts; never the object itself.
  const LifeToken& life() const { return life_; }

  // What destroy() lets go of, after the life ended: pending work cancelled,
  // threads joined, devices closed. Runs once, on the first destroy().
  virtual void freeResources() {}

 private:
  const LifeToken life_ = ObjectLife::make();
  std::atomic<bool> released_{false};
};

namespace detail {
// Every method but "destroy" answers the error value kDestroyed once the
// object is destroyed: the calling page gets an exception with that text,
// "threadTask" raises "error" then "complete".
engine::om::passport_t refuseAfterDestroy(engine::om::passport_t own,
                                          std::function<const ScriptObject&(engine::om::iasset*)> objectOf);
}  // namespace detail

// The passport of a ScriptObject type T: its own methods, each refused once
// the object is destroyed, and "destroy".
template <class T>
engine::om::passport_t scriptObjectPassport(engine::om::passport_builder<T> own) {
  static_assert(std::is_base_of_v<ScriptObject, T>, "T derives from runtime::ScriptObject");
  own.template inherited<ScriptObject>("destroy", &ScriptObject::destroy);
  return detail::refuseAfterDestroy(own.build(), [](engine::om::iasset* self) -> const ScriptObject& {
    return *static_cast<T*>(self);
  });
}

}  // namespace runtime

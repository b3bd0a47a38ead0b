// Handles that keep JavaScript values alive for native code: functions and
// the objects maps were converted from. They may be dropped on any thread;
// the JavaScript reference is always released on the script thread.
#pragma once

#include <jsc/jsc.h>

#include "js_value.h"
#include "engine/value.h"

namespace engine::js {

// Owns one reference to a JSCValue; releases it on the script thread.
class js_ref {
 public:
  explicit js_ref(JSCValue* v) : v_(JSC_VALUE(g_object_ref(v))) {}
  js_ref(const js_ref&) = delete;
  js_ref& operator=(const js_ref&) = delete;
  ~js_ref();
  JSCValue* get() const { return v_; }

 private:
  JSCValue* v_;
};

class js_function : public function_impl {
 public:
  explicit js_function(JSCValue* fn) : fn_(fn) {}
  // Throws script_error with the message of a JavaScript exception.
  value call(const value_array& args) override;
  JSCValue* get() const { return fn_.get(); }

 private:
  js_ref fn_;
};

class js_object : public object_origin {
 public:
  explicit js_object(JSCValue* obj) : obj_(obj) {}
  value get_property(const std::string& key) override;
  void set_property(const std::string& key, const value& v) override;
  bool fill_bytes(const std::string& key, const std::function<void(uint8_t* data, size_t size)>& fill) override;
  JSCValue* get() const { return obj_.get(); }

 private:
  js_ref obj_;
};

// Native objects as instances of a JS class registered from their passport.
JSCValue* wrap_asset(JSCContext* ctx, om::iasset* a);
// The native object behind a JS value, or null when it is not one of ours.
om::iasset* unwrap_asset(JSCValue* v);

// The arguments of a variadic native call.
value_array args_from_js(GPtrArray* args);

// A native failure that scripts see as a TypeError (wrong argument count).
class type_error : public script_error {
 public:
  using script_error::script_error;
};

// Runs a native call for JavaScript: exceptions and error-unit results become
// JS exceptions (the call then answers undefined).
template <class F>
JSCValue* guarded(JSCContext* ctx, F&& f) {
  try {
    value r = f();
    if (!r.is_error_string()) return to_js(ctx, r);
    throw_error(ctx, nullptr, r.str());
  } catch (const type_error& e) {
    throw_error(ctx, "TypeError", e.what());
  } catch (const std::exception& e) {
    throw_error(ctx, nullptr, e.what());
  } catch (...) {
    throw_error(ctx, nullptr, "native error");
  }
  return jsc_value_new_undefined(ctx);
}

}  // namespace engine::js

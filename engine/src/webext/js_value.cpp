#include "sciter/js_value.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "js_handles.h"
#include "sciter/asset.h"
#include "sciter/main_thread.h"

namespace sciter::js {

js_ref::~js_ref() {
  JSCValue* v = v_;
  main_thread::run_or_post([v] { g_object_unref(v); });
}

namespace {

void require_script_thread() {
  if (!main_thread::is_current()) throw std::logic_error("script value used off the script thread");
}

// Takes a JS exception pending in ctx (clearing it) as a script_error.
void rethrow_pending(JSCContext* ctx) {
  JSCException* ex = jsc_context_get_exception(ctx);
  if (!ex) return;
  std::string msg = jsc_exception_get_message(ex) ? jsc_exception_get_message(ex) : "script error";
  jsc_context_clear_exception(ctx);
  throw script_error(msg);
}

value number_value(double d) {
  // Integral numbers in the int32 range are integers; everything else floats.
  if (std::isfinite(d) && d == std::trunc(d) && d >= std::numeric_limits<int32_t>::min() &&
      d <= std::numeric_limits<int32_t>::max())
    return value(int(d));
  return value(d);
}

}  // namespace

value js_function::call(const value_array& args) {
  require_script_thread();
  JSCContext* ctx = jsc_value_get_context(fn_.get());
  std::vector<JSCValue*> jsargs;
  jsargs.reserve(args.size());
  for (const auto& a : args) jsargs.push_back(to_js(ctx, a));
  JSCValue* r = jsc_value_function_callv(fn_.get(), guint(jsargs.size()), jsargs.data());
  for (auto* a : jsargs) g_object_unref(a);
  value out = r ? from_js(r) : value();
  if (r) g_object_unref(r);
  rethrow_pending(ctx);
  return out;
}

value js_object::get_property(const std::string& key) {
  require_script_thread();
  JSCValue* r = jsc_value_object_get_property(obj_.get(), key.c_str());
  value out = r ? from_js(r) : value();
  if (r) g_object_unref(r);
  return out;
}

void js_object::set_property(const std::string& key, const value& v) {
  require_script_thread();
  JSCValue* jv = to_js(jsc_value_get_context(obj_.get()), v);
  jsc_value_object_set_property(obj_.get(), key.c_str(), jv);
  g_object_unref(jv);
}

value_array args_from_js(GPtrArray* args) {
  value_array argv;
  argv.reserve(args->len);
  for (guint i = 0; i < args->len; ++i) argv.push_back(from_js(JSC_VALUE(g_ptr_array_index(args, i))));
  return argv;
}

namespace {

// Containers being converted, outermost first: a JS object met again inside
// itself is a cycle, which a value tree cannot hold.
constexpr size_t kMaxDepth = 64;

// DOM nodes, windows, events and other host objects reach the whole document
// through their properties: they are passed as an empty map whose origin
// still reads any member on demand.
bool host_object(JSCValue* v) {
  JSCContext* ctx = jsc_value_get_context(v);
  for (const char* name : {"EventTarget", "Event"}) {
    JSCValue* ctor = jsc_context_get_value(ctx, name);
    bool defined = ctor && jsc_value_is_function(ctor);
    if (ctor) g_object_unref(ctor);
    if (defined && jsc_value_object_is_instance_of(v, name)) return true;
  }
  return false;
}

value convert(JSCValue* v, std::vector<JSCValue*>& open) {
  if (!v || jsc_value_is_undefined(v)) return value();
  if (jsc_value_is_null(v)) return value::null();
  if (jsc_value_is_boolean(v)) return value(bool(jsc_value_to_boolean(v)));
  if (jsc_value_is_number(v)) return number_value(jsc_value_to_double(v));
  if (jsc_value_is_string(v)) {
    // As bytes, so that a NUL inside the text is kept rather than ending it.
    GBytes* b = jsc_value_to_string_as_bytes(v);
    gsize n = 0;
    const char* data = b ? static_cast<const char*>(g_bytes_get_data(b, &n)) : nullptr;
    value out(std::string(data ? data : "", data ? n : 0));
    if (b) g_bytes_unref(b);
    return out;
  }
  if (jsc_value_is_typed_array(v)) {
    gsize n = 0;
    void* data = jsc_value_typed_array_get_data(v, &n);
    return value::make_bytes(data, jsc_value_typed_array_get_size(v));
  }
  if (jsc_value_is_array_buffer(v)) {
    gsize n = 0;
    void* data = jsc_value_array_buffer_get_data(v, &n);
    return value::make_bytes(data, n);
  }
  if (jsc_value_is_function(v)) return value::make_function(std::make_shared<js_function>(v));
  bool container = jsc_value_is_array(v) || jsc_value_is_object(v);
  if (container && (open.size() >= kMaxDepth || std::find(open.begin(), open.end(), v) != open.end()))
    return value();
  if (jsc_value_is_array(v)) {
    value a = value::make_array();
    open.push_back(v);
    JSCValue* len = jsc_value_object_get_property(v, "length");
    guint n = len ? guint(jsc_value_to_double(len)) : 0;
    if (len) g_object_unref(len);
    for (guint i = 0; i < n; ++i) {
      JSCValue* item = jsc_value_object_get_property_at_index(v, i);
      a.append(convert(item, open));
      if (item) g_object_unref(item);
    }
    open.pop_back();
    return a;
  }
  if (jsc_value_is_object(v)) {
    if (om::iasset* a = unwrap_asset(v)) return value::make_asset(a);
    value m = value::make_map();
    if (host_object(v)) {
      m.set_origin(std::make_shared<js_object>(v));
      return m;
    }
    open.push_back(v);
    if (gchar** keys = jsc_value_object_enumerate_properties(v)) {
      for (gchar** k = keys; *k; ++k) {
        JSCValue* item = jsc_value_object_get_property(v, *k);
        m.set_item(*k, convert(item, open));
        if (item) g_object_unref(item);
      }
      g_strfreev(keys);
    }
    open.pop_back();
    m.set_origin(std::make_shared<js_object>(v));
    return m;
  }
  // Symbols, BigInts: nothing native code can use.
  return value();
}

}  // namespace

value from_js(JSCValue* v) {
  std::vector<JSCValue*> open;
  return convert(v, open);
}

namespace {

JSCValue* call_native(GPtrArray* args, function_impl* f) {
  JSCContext* ctx = jsc_context_get_current();
  return guarded(ctx, [&] { return f->call(args_from_js(args)); });
}

void drop_function(gpointer p) { delete static_cast<std::shared_ptr<function_impl>*>(p); }

JSCValue* native_function_trampoline(GPtrArray* args, gpointer user_data) {
  return call_native(args, static_cast<std::shared_ptr<function_impl>*>(user_data)->get());
}

}  // namespace

JSCValue* to_js(JSCContext* ctx, const value& v) {
  switch (v.kind()) {
    case value::type::undefined:
      return jsc_value_new_undefined(ctx);
    case value::type::null:
      return jsc_value_new_null(ctx);
    case value::type::boolean:
      return jsc_value_new_boolean(ctx, v.get_bool());
    case value::type::integer:
    case value::type::floating:
      return jsc_value_new_number(ctx, v.get_double());
    case value::type::string: {  // plain, symbol and error texts alike
      GBytes* b = g_bytes_new_static(v.str().data(), v.str().size());
      JSCValue* s = jsc_value_new_string_from_bytes(ctx, b);
      g_bytes_unref(b);
      return s;
    }
    case value::type::bytes: {
      const auto& b = v.bytes();
      JSCValue* arr = jsc_value_new_typed_array(ctx, JSC_TYPED_ARRAY_UINT8, b.size());
      if (!b.empty()) {
        gsize n = 0;
        void* data = jsc_value_typed_array_get_data(arr, &n);
        std::memcpy(data, b.data(), b.size());
      }
      return arr;
    }
    case value::type::array: {
      JSCValue* arr = jsc_value_new_array(ctx, G_TYPE_NONE);
      guint i = 0;
      for (const auto& item : v.array_items()) {
        JSCValue* jv = to_js(ctx, item);
        jsc_value_object_set_property_at_index(arr, i++, jv);
        g_object_unref(jv);
      }
      return arr;
    }
    case value::type::map: {
      JSCValue* obj = jsc_value_new_object(ctx, nullptr, nullptr);
      for (const auto& kv : v.items()) {
        JSCValue* jv = to_js(ctx, kv.second);
        jsc_value_object_set_property(obj, kv.first.to_string().c_str(), jv);
        g_object_unref(jv);
      }
      return obj;
    }
    case value::type::function: {
      if (auto* jf = dynamic_cast<js_function*>(v.function().get()))
        if (jsc_value_get_context(jf->get()) == ctx) return JSC_VALUE(g_object_ref(jf->get()));
      auto* holder = new std::shared_ptr<function_impl>(v.function());
      return jsc_value_new_function_variadic(ctx, nullptr, G_CALLBACK(native_function_trampoline), holder,
                                             drop_function, JSC_TYPE_VALUE);
    }
    case value::type::asset:
      return wrap_asset(ctx, v.get_asset());
  }
  return jsc_value_new_undefined(ctx);
}

void throw_error(JSCContext* ctx, const char* name, const std::string& message) {
  if (name)
    jsc_context_throw_with_name(ctx, name, message.c_str());
  else
    jsc_context_throw(ctx, message.c_str());
}

}  // namespace sciter::js

// Native objects in JavaScript: one JS class per passport and context, whose
// instances hold a reference to the native object until they are collected.
#include <cstdint>
#include <string>
#include <unordered_map>

#include "js_handles.h"
#include "engine/asset.h"

namespace engine::js {
namespace {

// Hidden method every wrapper class has: answers the wrapper's id, so that a
// JS value can be traced back to its native object without trusting a
// pointer that a script could forge.
constexpr const char* kAssetIdMethod = "__qmAssetId";

struct wrapper {
  asset_ref ref;
  double id;
};

// Live wrappers by id; touched on the script thread only.
std::unordered_map<double, wrapper*>& live_wrappers() {
  static auto* m = new std::unordered_map<double, wrapper*>();
  return *m;
}
double g_next_id = 1;

struct method_binding {
  const om::method_def* method;
  std::string class_name;
};

const om::passport_t& opaque_passport() {
  static const om::passport_t p{"NativeObject", {}, {}};
  return p;
}

void destroy_wrapper(gpointer instance) {
  auto* w = static_cast<wrapper*>(instance);
  live_wrappers().erase(w->id);
  delete w;
}

JSCValue* wrong_receiver(JSCContext* ctx) {
  throw_error(ctx, "TypeError", "native method called on an object of another kind");
  return jsc_value_new_undefined(ctx);
}

JSCValue* invoke_method(gpointer instance, GPtrArray* args, gpointer user_data) {
  JSCContext* ctx = jsc_context_get_current();
  auto* w = static_cast<wrapper*>(instance);
  if (!w) return wrong_receiver(ctx);
  const auto* b = static_cast<method_binding*>(user_data);
  return guarded(ctx, [&] {
    value_array argv = args_from_js(args);
    value r;
    if (!om::call_method(w->ref.get(), *b->method, argv.data(), argv.size(), r))
      throw type_error(b->class_name + "." + b->method->name + " takes " + std::to_string(b->method->argc) +
                       " arguments, got " + std::to_string(argv.size()));
    return r;
  });
}

JSCValue* get_property(gpointer instance, gpointer user_data) {
  JSCContext* ctx = jsc_context_get_current();
  auto* w = static_cast<wrapper*>(instance);
  if (!w) return wrong_receiver(ctx);
  const auto* d = static_cast<const om::property_def*>(user_data);
  return guarded(ctx, [&] { return d->get(w->ref.get()); });
}

void set_property(gpointer instance, JSCValue* v, gpointer user_data) {
  JSCContext* ctx = jsc_context_get_current();
  auto* w = static_cast<wrapper*>(instance);
  if (!w) {
    g_object_unref(wrong_receiver(ctx));
    return;
  }
  const auto* d = static_cast<const om::property_def*>(user_data);
  g_object_unref(guarded(ctx, [&] {
    d->set(w->ref.get(), from_js(v));
    return value();
  }));
}

double asset_id(gpointer instance, gpointer) { return instance ? static_cast<wrapper*>(instance)->id : 0; }

using class_map = std::unordered_map<const om::passport_t*, JSCClass*>;

JSCClass* class_for(JSCContext* ctx, const om::passport_t* p) {
  auto* classes = static_cast<class_map*>(g_object_get_data(G_OBJECT(ctx), "qm-asset-classes"));
  if (!classes) {
    classes = new class_map();
    g_object_set_data_full(G_OBJECT(ctx), "qm-asset-classes", classes,
                           [](gpointer m) { delete static_cast<class_map*>(m); });
  }
  auto found = classes->find(p);
  if (found != classes->end()) return found->second;

  JSCClass* cls = jsc_context_register_class(ctx, p->name.c_str(), nullptr, nullptr, destroy_wrapper);
  for (const auto& m : p->methods)
    jsc_class_add_method_variadic(
        cls, m.name.c_str(), G_CALLBACK(invoke_method), new method_binding{&m, p->name},
        [](gpointer b) { delete static_cast<method_binding*>(b); }, JSC_TYPE_VALUE);
  for (const auto& d : p->properties)
    jsc_class_add_property(cls, d.name.c_str(), JSC_TYPE_VALUE, G_CALLBACK(get_property),
                           d.set ? G_CALLBACK(set_property) : nullptr, const_cast<om::property_def*>(&d), nullptr);
  jsc_class_add_method(cls, kAssetIdMethod, G_CALLBACK(asset_id), nullptr, nullptr, G_TYPE_DOUBLE, 0);
  classes->emplace(p, cls);
  return cls;
}

// The class's shim function, evaluated once per context.
JSCValue* shim_for(JSCContext* ctx, const om::passport_t* p) {
  const std::string key = "qm-asset-shim-" + p->name;
  auto* fn = static_cast<JSCValue*>(g_object_get_data(G_OBJECT(ctx), key.c_str()));
  if (fn) return fn;
  fn = jsc_context_evaluate(ctx, p->script_shim.c_str(), gssize(p->script_shim.size()));
  g_object_set_data_full(G_OBJECT(ctx), key.c_str(), fn, g_object_unref);
  return fn;
}

// JavaScriptCore holds a registered class's prototype weakly: once the last
// instance of a class is collected, the prototype goes too and later
// instances come without their methods. From the first instance on, a
// hidden list of the global object holds it: a JS reference, which goes
// with the context (a GLib reference from the context would keep the
// context alive).
void keep_prototype(JSCContext* ctx, const om::passport_t* p, JSCValue* object) {
  const std::string key = "qm-asset-prototype-" + std::to_string(reinterpret_cast<uintptr_t>(p));
  if (g_object_get_data(G_OBJECT(ctx), key.c_str())) return;
  static const char kKeep[] =
      "(o) => { const k = Symbol.for('quillmar.nativePrototypes');"
      " if (!Object.prototype.hasOwnProperty.call(globalThis, k)) Object.defineProperty(globalThis, k, {value: []});"
      " globalThis[k].push(Object.getPrototypeOf(o)); }";
  JSCValue* keep = jsc_context_evaluate(ctx, kKeep, -1);
  JSCValue* done = jsc_value_function_call(keep, JSC_TYPE_VALUE, object, G_TYPE_NONE);
  g_object_unref(done);
  g_object_unref(keep);
  if (jsc_context_get_exception(ctx)) jsc_context_clear_exception(ctx);
  g_object_set_data(G_OBJECT(ctx), key.c_str(), GINT_TO_POINTER(1));
}

}  // namespace

JSCValue* wrap_asset(JSCContext* ctx, om::iasset* a) {
  if (!a) return jsc_value_new_null(ctx);
  const om::passport_t* p = a->get_passport();
  JSCClass* cls = class_for(ctx, p ? p : &opaque_passport());
  auto* w = new wrapper{asset_ref(a), g_next_id++};
  live_wrappers().emplace(w->id, w);
  JSCValue* object = jsc_value_new_object(ctx, w, cls);
  keep_prototype(ctx, p ? p : &opaque_passport(), object);
  if (!p || p->script_shim.empty()) return object;
  JSCValue* shimmed = jsc_value_function_call(shim_for(ctx, p), JSC_TYPE_VALUE, object, G_TYPE_NONE);
  g_object_unref(object);
  return shimmed;
}

om::iasset* unwrap_asset(JSCValue* v) {
  if (!jsc_value_is_object(v) || !jsc_value_object_has_property(v, kAssetIdMethod)) return nullptr;
  JSCContext* ctx = jsc_value_get_context(v);
  JSCValue* id = jsc_value_object_invoke_method(v, kAssetIdMethod, G_TYPE_NONE);
  om::iasset* found = nullptr;
  if (id && jsc_value_is_number(id)) {
    auto it = live_wrappers().find(jsc_value_to_double(id));
    if (it != live_wrappers().end()) found = it->second->ref.get();
  }
  if (id) g_object_unref(id);
  if (jsc_context_get_exception(ctx)) jsc_context_clear_exception(ctx);
  return found;
}

}  // namespace engine::js

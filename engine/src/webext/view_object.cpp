// The `view` object of a page: one method per window function of the host.
#include <string>

#include "js_handles.h"
#include "engine/view_host.h"

namespace engine::js {
namespace {

struct view_binding {
  std::shared_ptr<view_host> host;
  std::string name;
};

JSCValue* call_window_function(GPtrArray* args, gpointer user_data) {
  JSCContext* ctx = jsc_context_get_current();
  const auto* b = static_cast<view_binding*>(user_data);
  return guarded(ctx, [&] {
    value_array argv = args_from_js(args);
    value result;
    // A name known with another argument count is as unknown as any other.
    if (!b->host->onScriptCall(b->name, argv.data(), argv.size(), result))
      throw type_error("view." + b->name + " is not a function taking " + std::to_string(argv.size()) +
                       " arguments");
    return result;
  });
}

}  // namespace

void install_view(JSCContext* ctx, std::shared_ptr<view_host> host) {
  JSCValue* view = jsc_value_new_object(ctx, nullptr, nullptr);
  for (const auto& name : host->functionNames()) {
    JSCValue* fn = jsc_value_new_function_variadic(
        ctx, name.c_str(), G_CALLBACK(call_window_function), new view_binding{host, name},
        [](gpointer b) { delete static_cast<view_binding*>(b); }, JSC_TYPE_VALUE);
    jsc_value_object_set_property(view, name.c_str(), fn);
    g_object_unref(fn);
  }
  jsc_context_set_value(ctx, "view", view);
  g_object_unref(view);
}

}  // namespace engine::js

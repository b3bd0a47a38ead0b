#include "js_value.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include "js_handles.h"
#include "engine/asset.h"
#include "engine/main_thread.h"
#include "engine/script_number.h"

namespace engine::js {

js_ref::~js_ref() {
  JSCValue* v = v_;
  main_thread::run_or_post([v] { g_object_unref(v); });
}

namespace {

void require_script_thread() {
  if (!main_thread::is_current()) throw std::logic_error("script value used off the script thread");
}

// Writes an exception that native code caught on the page's console, as
// the page's own uncaught exceptions are: timer callbacks and result
// handlers are called from native code, which has no page to throw into.
void report_on_console(JSCContext* ctx, JSCException* ex) {
  char* text = jsc_exception_to_string(ex);
  std::string line = std::string("Uncaught ") + (text ? text : "exception");
  g_free(text);
  JSCValue* console = jsc_context_get_value(ctx, "console");
  bool written = false;
  if (console && jsc_value_is_object(console) && jsc_value_object_has_property(console, "error")) {
    JSCValue* message = jsc_value_new_string(ctx, line.c_str());
    JSCValue* r = jsc_value_object_invoke_method(console, "error", JSC_TYPE_VALUE, message, G_TYPE_NONE);
    written = !jsc_context_get_exception(ctx);
    if (r) g_object_unref(r);
    g_object_unref(message);
    jsc_context_clear_exception(ctx);
  }
  if (console) g_object_unref(console);
  if (!written) g_printerr("%s\n", line.c_str());
}

// Takes a JS exception pending in ctx (clearing it and reporting it on the
// console) as a script_error.
void rethrow_pending(JSCContext* ctx) {
  JSCException* ex = jsc_context_get_exception(ctx);
  if (!ex) return;
  g_object_ref(ex);
  jsc_context_clear_exception(ctx);
  std::string msg = jsc_exception_get_message(ex) ? jsc_exception_get_message(ex) : "script error";
  report_on_console(ctx, ex);
  g_object_unref(ex);
  throw script_error(msg);
}

// The key of a symbol made by Symbol.for(key); nothing for other values
// (Symbol.keyFor refuses anything but a symbol, and answers undefined for
// symbols that are not registered).
std::optional<std::string> registered_symbol_key(JSCValue* v) {
  JSCContext* ctx = jsc_value_get_context(v);
  JSCValue* symbol = jsc_context_get_value(ctx, "Symbol");
  JSCValue* key = symbol && jsc_value_is_function(symbol)
                      ? jsc_value_object_invoke_method(symbol, "keyFor", JSC_TYPE_VALUE, v, G_TYPE_NONE)
                      : nullptr;
  if (jsc_context_get_exception(ctx)) jsc_context_clear_exception(ctx);
  std::optional<std::string> out;
  if (key && jsc_value_is_string(key)) {
    char* s = jsc_value_to_string(key);
    out = s ? s : "";
    g_free(s);
  }
  if (key) g_object_unref(key);
  if (symbol) g_object_unref(symbol);
  return out;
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

bool js_object::fill_bytes(const std::string& key, const std::function<void(uint8_t* data, size_t size)>& fill) {
  require_script_thread();
  std::unique_ptr<JSCValue, decltype(&g_object_unref)> member(jsc_value_object_get_property(obj_.get(), key.c_str()),
                                                             g_object_unref);
  if (!member) return false;
  // No script runs between here and the end of fill, so the array's memory
  // stays where it is (a detached buffer answers no memory).
  void* data = nullptr;
  size_t size = 0;
  gsize length = 0;
  if (jsc_value_is_typed_array(member.get())) {
    data = jsc_value_typed_array_get_data(member.get(), &length);
    size = jsc_value_typed_array_get_size(member.get());
  } else if (jsc_value_is_array_buffer(member.get())) {
    data = jsc_value_array_buffer_get_data(member.get(), &length);
    size = length;
  } else {
    return false;
  }
  if (!data && size > 0) return false;
  fill(static_cast<uint8_t*>(data), size);
  return true;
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
// through their properties, and a canvas's ImageData holds megabytes of
// pixels: they are passed as an empty map whose origin still reads any
// member on demand. A hidden helper of the context answers it: the
// library's own instance test evaluates the constructor's name as a script,
// three of which cost more than the rest of a small object's conversion.
// The constructors are looked up at each call, as a page may define them
// late.
#define QM_HOST_TEST_BODY                                                        \
  "for (const name of ['EventTarget', 'Event', 'ImageData']) {\n"               \
  "  const c = globalThis[name];\n"                                             \
  "  try { if (typeof c === 'function' && o instanceof c) return true; } catch (e) {}\n" \
  "}\n"
constexpr const char* kHostTest = "__qmIsHostObject";
constexpr const char* kHostTestSource = "(o => {\n" QM_HOST_TEST_BODY "return false;\n})";

// Every JS value crossing one by one costs a wrapper object each, which for
// an object of 100,000 keys is most of the time. Contexts of our pages have
// a helper that tells a host object (true) and hands over a big plain object
// in bulk: all keys as one string, the kinds and numbers as typed arrays and
// the texts as one string; only the remaining values (objects, functions,
// symbols...) cross one by one. Null sends the object the value-by-value
// road: small objects (fewer wrappers than the bulk road's parts), keys or
// texts holding NUL (cannot be joined), inherited enumerable keys. One call
// per object answers both questions.
constexpr const char* kShapeHelper = "__qmObjectShape";
constexpr const char* kShapeSource = "(o => {\n" QM_HOST_TEST_BODY R"(
  // Own keys and values in one call each (a read per key costs a look-up by
  // name); inherited enumerable keys, which the value rule also takes, send
  // the object the slow road.
  const proto = Object.getPrototypeOf(o);
  if (proto !== null) for (const k in proto) return null;
  const keys = Object.keys(o);
  const n = keys.length;
  if (n < 32) return null;
  for (let i = 0; i < n; i++) if (keys[i].indexOf('\0') >= 0) return null;
  const values = Object.values(o);
  if (values.length !== n) return null;
  const kinds = new Uint8Array(n), numbers = new Float64Array(n), texts = [], others = [];
  for (let i = 0; i < n; i++) {
    const v = values[i];
    switch (typeof v) {
      case 'undefined': kinds[i] = 0; break;
      case 'boolean': kinds[i] = v ? 3 : 2; break;
      case 'number': kinds[i] = 4; numbers[i] = v; break;
      case 'string':
        if (v.indexOf('\0') < 0) { kinds[i] = 5; texts.push(v); } else { kinds[i] = 6; others.push(v); }
        break;
      default:
        if (v === null) kinds[i] = 1; else { kinds[i] = 6; others.push(v); }
    }
  }
  return [keys.join('\0'), kinds, numbers, texts.join('\0'), others];
}))";
#undef QM_HOST_TEST_BODY

JSCValue* defined_function(JSCContext* ctx, const char* name) {
  JSCValue* v = jsc_context_get_value(ctx, name);
  if (v && jsc_value_is_function(v)) return v;
  if (v) g_object_unref(v);
  return nullptr;
}

void define_function(JSCContext* ctx, const char* name, const char* source) {
  JSCValue* helper = jsc_context_evaluate(ctx, source, -1);
  JSCValue* global = jsc_context_get_global_object(ctx);
  if (helper && jsc_value_is_function(helper))
    jsc_value_object_define_property_data(global, name, JSCValuePropertyFlags(0), helper);
  if (helper) g_object_unref(helper);
  g_object_unref(global);
}

// The shape helper of the page's context set up last, held: a look-up by
// name costs a global read and a wrapper at every object. The helper holds
// its context, as the frame does until its next document, and is let go
// when the next context is set up. Script thread only.
struct cached_shape {
  JSCContext* ctx = nullptr;
  JSCValue* helper = nullptr;
};

cached_shape& shape_cache() {
  static cached_shape cached;
  return cached;
}

// The context's helper, a new reference: the shape helper in our pages,
// the host test in bare contexts (defined at its first use).
JSCValue* helper_of(JSCContext* ctx) {
  const cached_shape& cached = shape_cache();
  if (cached.ctx == ctx && cached.helper) return JSC_VALUE(g_object_ref(cached.helper));
  if (JSCValue* shape = defined_function(ctx, kShapeHelper)) return shape;
  JSCValue* host = defined_function(ctx, kHostTest);
  if (!host) {
    define_function(ctx, kHostTest, kHostTestSource);
    host = defined_function(ctx, kHostTest);
  }
  return host;
}

// What the context's helper says of an object: true for a host object, an
// array for bulk entries, anything else for the value-by-value road. Null
// when it threw or there is no helper.
JSCValue* object_shape(JSCValue* v) {
  JSCContext* ctx = jsc_value_get_context(v);
  JSCValue* helper = helper_of(ctx);
  JSCValue* r = helper ? jsc_value_function_call(helper, JSC_TYPE_VALUE, v, G_TYPE_NONE) : nullptr;
  if (helper) g_object_unref(helper);
  if (jsc_context_get_exception(ctx)) jsc_context_clear_exception(ctx);
  return r;
}

value convert(JSCValue* v, std::vector<JSCValue*>& open);

// The whole text of a JS string, NULs included.
std::string string_of(JSCValue* v) {
  GBytes* bytes = jsc_value_to_string_as_bytes(v);
  gsize n = 0;
  const char* data = bytes ? static_cast<const char*>(g_bytes_get_data(bytes, &n)) : nullptr;
  std::string out(data ? data : "", data ? n : 0);
  if (bytes) g_bytes_unref(bytes);
  return out;
}

// Cuts joined texts one at a time.
class joined_texts {
 public:
  explicit joined_texts(std::string all) : all_(std::move(all)) {}
  std::string next() {
    const char* begin = all_.data() + std::min(at_, all_.size());
    const void* nul = std::memchr(begin, '\0', all_.data() + all_.size() - begin);
    const size_t end = nul ? size_t(static_cast<const char*>(nul) - all_.data()) : all_.size();
    std::string part(begin, static_cast<const char*>(all_.data() + end));
    at_ = end + 1;
    return part;
  }

 private:
  std::string all_;
  size_t at_ = 0;
};

// The bulk entries r (the shape helper's array) into m.
void convert_entries_in_bulk(JSCValue* r, value& m, std::vector<JSCValue*>& open) {
  JSCValue* parts[5];
  for (guint i = 0; i < 5; ++i) parts[i] = jsc_value_object_get_property_at_index(r, i);
  // Copied out first: converting the other values runs scripts.
  gsize n = 0, count = 0;
  auto* kind_data = static_cast<const uint8_t*>(jsc_value_typed_array_get_data(parts[1], &n));
  std::vector<uint8_t> kinds(kind_data, kind_data + n);
  auto* number_data = static_cast<const double*>(jsc_value_typed_array_get_data(parts[2], &count));
  std::vector<double> numbers(number_data, number_data + count);
  joined_texts keys(string_of(parts[0])), texts(string_of(parts[3]));
  guint other = 0;
  const size_t entries = std::min(kinds.size(), numbers.size());
  m.reserve_items(entries);
  for (size_t i = 0; i < entries; ++i) {
    std::string key = keys.next();
    switch (kinds[i]) {
      case 0: m.set_item(std::move(key), value()); break;
      case 1: m.set_item(std::move(key), value::null()); break;
      case 2: m.set_item(std::move(key), value(false)); break;
      case 3: m.set_item(std::move(key), value(true)); break;
      case 4: m.set_item(std::move(key), number_value(numbers[i])); break;
      case 5: m.set_item(std::move(key), value(texts.next())); break;
      default: {
        JSCValue* item = jsc_value_object_get_property_at_index(parts[4], other++);
        m.set_item(std::move(key), convert(item, open));
        if (item) g_object_unref(item);
      }
    }
  }
  for (auto* p : parts) g_object_unref(p);
}

value convert(JSCValue* v, std::vector<JSCValue*>& open) {
  // Every question to the engine takes its lock: the common kinds first.
  if (!v) return value();
  if (jsc_value_is_number(v)) return number_value(jsc_value_to_double(v));
  // A text may hold NUL, and native code must see all of it.
  if (jsc_value_is_string(v)) return value(string_of(v));
  if (jsc_value_is_undefined(v)) return value();
  if (jsc_value_is_null(v)) return value::null();
  if (jsc_value_is_boolean(v)) return value(bool(jsc_value_to_boolean(v)));
  const bool array = jsc_value_is_array(v);
  if (!array) {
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
    // Registered symbols are the engine's symbols; other symbols and BigInts
    // are nothing native code can use.
    if (!jsc_value_is_object(v)) {
      if (auto key = registered_symbol_key(v)) return value::symbol(std::move(*key));
      return value();
    }
  }
  if (open.size() >= kMaxDepth || std::find(open.begin(), open.end(), v) != open.end()) return value();
  if (array) {
    open.push_back(v);
    JSCValue* len = jsc_value_object_get_property(v, "length");
    guint n = len ? guint(jsc_value_to_double(len)) : 0;
    if (len) g_object_unref(len);
    value_array items;
    items.reserve(std::min<guint>(n, 1u << 16));  // a sparse array may claim any length
    for (guint i = 0; i < n; ++i) {
      JSCValue* item = jsc_value_object_get_property_at_index(v, i);
      items.push_back(convert(item, open));
      if (item) g_object_unref(item);
    }
    open.pop_back();
    return value::make_array(std::move(items));
  }
  // A plain object, a native object or a host object.
  if (om::iasset* a = unwrap_asset(v)) return value::make_asset(a);
  value m = value::make_map();
  JSCValue* shape = object_shape(v);
  if (shape && jsc_value_is_boolean(shape) && jsc_value_to_boolean(shape)) {
    g_object_unref(shape);
    m.set_origin(std::make_shared<js_object>(v));
    return m;
  }
  open.push_back(v);
  if (shape && jsc_value_is_array(shape)) {
    convert_entries_in_bulk(shape, m, open);
  } else {
    if (gchar** keys = jsc_value_object_enumerate_properties(v)) {
      for (gchar** k = keys; *k; ++k) {
        JSCValue* item = jsc_value_object_get_property(v, *k);
        m.set_item(*k, convert(item, open));
        if (item) g_object_unref(item);
      }
      g_strfreev(keys);
    }
  }
  if (shape) g_object_unref(shape);
  open.pop_back();
  m.set_origin(std::make_shared<js_object>(v));
  return m;
}

}  // namespace

void install_converters(JSCContext* ctx) {
  define_function(ctx, kShapeHelper, kShapeSource);  // before any page script runs
  cached_shape& cached = shape_cache();
  if (cached.helper) g_object_unref(cached.helper);
  cached = cached_shape{ctx, defined_function(ctx, kShapeHelper)};
}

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

}  // namespace engine::js

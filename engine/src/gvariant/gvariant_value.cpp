/*
 * Converts script values to GVariant trees and back for messages between the window and web
 * processes. to_gvariant recurses by kind, wrapping each array item and map value in a variant so
 * mixed kinds fit one array type; from_gvariant unwraps variants, so null, symbols and error
 * strings come back as undefined and plain strings.
 */
#include "gvariant_value.h"

#include <glib.h>

namespace engine {
namespace {

// GVariant strings must be UTF-8; native text (a file name, say) need not
// be, and one bad string would otherwise void the whole tree.
GVariant* new_string(const std::string& text) {
  if (g_utf8_validate(text.c_str(), -1, nullptr)) return g_variant_new_string(text.c_str());
  gchar* valid = g_utf8_make_valid(text.c_str(), -1);
  GVariant* s = g_variant_new_string(valid);
  // g_variant_new_string copies the text, so the repaired copy is freed straight after.
  g_free(valid);
  return s;
}

}  // namespace

GVariant* to_gvariant(const value& v) {
  switch (v.kind()) {
    case value::type::boolean:
      return g_variant_new_boolean(v.get_bool());
    case value::type::integer:
      return g_variant_new_int32(v.get_int());
    case value::type::floating:
      return g_variant_new_double(v.get_double());
    case value::type::string:
      return new_string(v.str());
    case value::type::bytes: {
      const auto& b = v.bytes();
      return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, b.data(), b.size(), 1);
    }
    case value::type::array: {
      GVariantBuilder b;
      g_variant_builder_init(&b, G_VARIANT_TYPE("av"));
      // The "v" format takes the item's floating reference, so nothing is left to free.
      for (const auto& item : v.array_items()) g_variant_builder_add(&b, "v", to_gvariant(item));
      return g_variant_builder_end(&b);
    }
    case value::type::map: {
      GVariantBuilder b;
      g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
      for (const auto& kv : v.items()) {
        GVariant* item = g_variant_new_variant(to_gvariant(kv.second));
        // Keys are written by their string form, so a symbol key keeps its text and comes back as
        // a plain string key.
        g_variant_builder_add_value(&b, g_variant_new_dict_entry(new_string(kv.first.to_string()), item));
      }
      return g_variant_builder_end(&b);
    }
    default:
      return g_variant_new_maybe(G_VARIANT_TYPE_VARIANT, nullptr);
  }
}

value from_gvariant(GVariant* v) {
  if (!v) return value();
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_VARIANT)) {
    GVariant* inner = g_variant_get_variant(v);
    value r = from_gvariant(inner);
    g_variant_unref(inner);
    return r;
  }
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_BOOLEAN)) return value(bool(g_variant_get_boolean(v)));
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_INT32)) return value(int(g_variant_get_int32(v)));
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_DOUBLE)) return value(g_variant_get_double(v));
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_STRING)) return value(std::string(g_variant_get_string(v, nullptr)));
  // Checked before the generic array case, which would turn an ay into an array of undefined
  // items.
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_BYTESTRING)) {
    gsize n = 0;
    const void* data = g_variant_get_fixed_array(v, &n, 1);
    return value::make_bytes(data, n);
  }
  // Also before the generic array case, whose dict entries would each become undefined.
  if (g_variant_is_of_type(v, G_VARIANT_TYPE("a{sv}"))) {
    value m = value::make_map();
    GVariantIter it;
    const char* key = nullptr;
    GVariant* item = nullptr;
    g_variant_iter_init(&it, v);
    // &s borrows the key from v; each item is a new reference and is released after conversion.
    while (g_variant_iter_next(&it, "{&sv}", &key, &item)) {
      m.set_item(key, from_gvariant(item));
      g_variant_unref(item);
    }
    return m;
  }
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_ARRAY)) {
    value a = value::make_array();
    GVariantIter it;
    GVariant* item = nullptr;
    g_variant_iter_init(&it, v);
    while ((item = g_variant_iter_next_value(&it))) {
      a.append(from_gvariant(item));
      g_variant_unref(item);
    }
    return a;
  }
  // Other types, including int64 and the maybe that null and undefined travel as, come back
  // undefined.
  return value();
}

}  // namespace engine

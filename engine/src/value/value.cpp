/*
 * Implements the engine's dynamic value: numbers and booleans live inline in n_, while strings,
 * bytes, arrays, maps and functions sit behind the shared pointer ref_ whose payload t_ selects,
 * and assets are raw pointers with manual reference counts. Accessors answer an empty default for
 * the wrong kind, while append and set_item replace a value of another kind with a fresh
 * container. to_string, deep_copy and operator== recurse through arrays and maps.
 */
#include "engine/value.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <climits>
#include <cstdint>
#include <string_view>

#include "engine/asset.h"
#include "engine/main_thread.h"

namespace engine {

struct value::array_box {
  value_array items;
};

// Entries in insertion order, plus an index by key text once the map is big
// enough for a scan to cost more than hashing. The index is an open-address
// table of entry positions (no allocation per key): a page may hand over an
// object of hundreds of thousands of keys.
struct value::map_box {
  // A map of up to eight entries is searched linearly with no slots; the ninth entry builds a
  // 32-slot index.
  static constexpr size_t kScanLimit = 8;
  static constexpr uint32_t kEmpty = UINT32_MAX;

  map_items items;
  std::vector<uint32_t> slots;  // entry positions; size a power of two, at most half full
  std::shared_ptr<object_origin> origin;
  // Texts of the keys set after reserve(), in one block that their key
  // values share (a copy of a key keeps the block alive) instead of one
  // allocation each. Never grows past its reserve: keys point into it.
  std::shared_ptr<std::vector<std::string>> key_block;

  static size_t hash(const std::string& key) { return std::hash<std::string_view>()(key); }

  // The slot holding key, or the empty slot where it would go.
  size_t slot_of(const std::string& key) const {
    // Linear probing from the hash; it always ends because the table is never more than half full,
    // so an empty slot exists. Callers check that slots is non-empty first.
    const size_t mask = slots.size() - 1;
    for (size_t i = hash(key) & mask;; i = (i + 1) & mask)
      if (slots[i] == kEmpty || items[slots[i]].first.str() == key) return i;
  }
  // Takes a new capacity (a power of two) and reinserts every entry position in order; the items
  // themselves do not move.
  void rebuild(size_t capacity) {
    slots.assign(capacity, kEmpty);
    for (size_t n = 0; n < items.size(); ++n) slots[slot_of(items[n].first.str())] = uint32_t(n);
  }
  const value* find(const std::string& key) const {
    if (slots.empty()) {
      for (auto& kv : items)
        if (kv.first.str() == key) return &kv.second;
      return nullptr;
    }
    const uint32_t at = slots[slot_of(key)];
    return at == kEmpty ? nullptr : &items[at].second;
  }
  // One hash and one probe for a new key.
  void set(std::string key, value v) {
    if (slots.empty()) {
      for (auto& kv : items)
        if (kv.first.str() == key) {
          kv.second = std::move(v);
          return;
        }
      items.emplace_back(key_value(std::move(key)), std::move(v));
      if (items.size() > kScanLimit) rebuild(32);
      return;
    }
    // Grows before probing so the half-full rule still holds after the insert: with 16 entries in
    // 32 slots, (16+1)*2 = 34 > 32 doubles the table to 64.
    if ((items.size() + 1) * 2 > slots.size()) rebuild(slots.size() * 2);
    const size_t at = slot_of(key);
    if (slots[at] != kEmpty) {
      items[slots[at]].second = std::move(v);
      return;
    }
    // The new key's slot records the position it is about to take at the end of items.
    slots[at] = uint32_t(items.size());
    items.emplace_back(key_value(std::move(key)), std::move(v));
  }
  value key_value(std::string&& key) {
    // Falls back to its own allocation when there is no block or once the block is full, because a
    // push_back past capacity would reallocate and leave earlier keys pointing at freed strings.
    if (!key_block || key_block->size() == key_block->capacity()) return value(std::move(key));
    key_block->push_back(std::move(key));
    value k;
    k.t_ = type::string;
    k.ref_ = std::shared_ptr<void>(key_block, &key_block->back());
    return k;
  }
  void reserve(size_t more) {
    const size_t total = items.size() + more;
    items.reserve(total);
    // Reserving more than eight keys starts a new block; keys in an earlier block still hold that
    // block through their own pointers.
    if (more > kScanLimit) {
      key_block = std::make_shared<std::vector<std::string>>();
      key_block->reserve(more);
    }
    if (total <= kScanLimit) return;
    // Example: 100 keys give total 100, and capacity doubles from 32 to 256, the first power of
    // two at least 200.
    size_t capacity = std::max<size_t>(32, slots.size());
    while (capacity < total * 2) capacity *= 2;
    if (capacity != slots.size()) rebuild(capacity);
  }
};

namespace {
const std::string kEmptyString;
const std::vector<uint8_t> kEmptyBytes;
const value_array kEmptyArray;
const value::map_items kEmptyMap;
const std::shared_ptr<object_origin> kNoOrigin;

class native_function : public function_impl {
 public:
  explicit native_function(std::function<value(const value_array&)> f) : f_(std::move(f)) {}
  value call(const value_array& args) override { return f_(args); }

 private:
  std::function<value(const value_array&)> f_;
};

std::string format_double(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
  // Shortest text that reads back to the same double (17 digits always do).
  char t[64];
  // Tries 1 to 16 significant digits and keeps the first that reads back exactly: 0.1 stops at
  // precision 1 as "0.1".
  for (int prec = 1; prec < 17; ++prec) {
    std::snprintf(t, sizeof t, "%.*g", prec, d);
    if (std::strtod(t, nullptr) == d) return t;
  }
  std::snprintf(t, sizeof t, "%.17g", d);
  return t;
}
}  // namespace

// Each asset_ref holds one reference to a non-null object: taken here and in the copy constructor,
// given back in the destructor.
asset_ref::asset_ref(om::iasset* p) : p_(p) {
  if (p_) p_->add_ref();
}
asset_ref::asset_ref(const asset_ref& o) : p_(o.p_) {
  if (p_) p_->add_ref();
}
asset_ref::~asset_ref() {
  if (p_) p_->release();
}

value::value(const char* s) : t_(type::string), ref_(std::make_shared<std::string>(s ? s : "")) {}
value::value(std::string s) : t_(type::string), ref_(std::make_shared<std::string>(std::move(s))) {}

value value::null() {
  value v;
  v.t_ = type::null;
  return v;
}
// Symbols and errors are strings marked by unit_, so str() and to_string read them as plain text.
value value::symbol(std::string s) {
  value v(std::move(s));
  v.unit_ = string_unit::symbol;
  return v;
}
value value::error(std::string message) {
  value v(std::move(message));
  v.unit_ = string_unit::error;
  return v;
}
value value::make_bytes(std::vector<uint8_t> b) {
  value v;
  v.t_ = type::bytes;
  v.ref_ = std::make_shared<std::vector<uint8_t>>(std::move(b));
  return v;
}
value value::make_bytes(const void* data, size_t n) {
  auto p = static_cast<const uint8_t*>(data);
  return make_bytes(std::vector<uint8_t>(p, p + n));
}
value value::make_array(value_array items) {
  value v;
  v.t_ = type::array;
  auto box = std::make_shared<array_box>();
  box->items = std::move(items);
  v.ref_ = std::move(box);
  return v;
}
value value::make_map(map_items items) {
  value v;
  v.t_ = type::map;
  v.ref_ = std::make_shared<map_box>();
  // Keys go through set_item, so a later duplicate key overwrites the earlier value at its first
  // position; a key with an empty str(), such as integer 5, is named by its to_string, giving "5".
  for (auto& kv : items)
    v.set_item(kv.first.str().empty() ? kv.first.to_string() : kv.first.str(), std::move(kv.second));
  return v;
}
value value::make_function(std::shared_ptr<function_impl> f) {
  value v;
  // A null implementation yields a null value rather than a function value with no target.
  if (!f) return null();
  v.t_ = type::function;
  v.ref_ = std::move(f);
  return v;
}
value value::make_function(std::function<value(const value_array&)> f) {
  return make_function(std::make_shared<native_function>(std::move(f)));
}
value value::make_asset(om::iasset* a) { return make_asset(asset_ref(a)); }
value value::make_asset(asset_ref a) {
  if (!a) return null();
  value v;
  v.t_ = type::asset;
  // The value keeps its own reference through retain, since the asset_ref a gives its reference
  // back when it goes out of scope.
  v.n_.a = a.get();
  v.retain();
  return v;
}

const char* value::kind_name() const {
  switch (t_) {
    case type::undefined: return "undefined";
    case type::null: return "null";
    case type::boolean: return "bool";
    case type::integer: return "integer";
    case type::floating: return "float";
    case type::string:
      return unit_ == string_unit::symbol ? "symbol" : unit_ == string_unit::error ? "error" : "string";
    case type::bytes: return "bytes";
    case type::array: return "array";
    case type::map: return "map";
    case type::function: return "function";
    case type::asset: return "asset";
  }
  return "?";
}

double value::get_double(double def) const {
  // An integer is widened to double; any other kind answers def.
  if (is_int()) return n_.i;
  if (is_float()) return n_.d;
  return def;
}

const std::string& value::str() const { return is_string() ? payload<const std::string>() : kEmptyString; }

std::shared_ptr<function_impl> value::function() const {
  return is_function() ? std::static_pointer_cast<function_impl>(ref_) : nullptr;
}
om::iasset* value::get_asset() const { return is_asset() ? n_.a : nullptr; }

void value::retain() {
  if (t_ == type::asset) n_.a->add_ref();
}
void value::drop() {
  if (t_ == type::asset) n_.a->release();
}

const std::shared_ptr<object_origin>& value::origin() const {
  return is_map() ? payload<map_box>().origin : kNoOrigin;
}
void value::set_origin(std::shared_ptr<object_origin> o) {
  // Only maps carry an origin; on any other kind set_origin does nothing and origin() answers an
  // empty pointer.
  if (is_map()) payload<map_box>().origin = std::move(o);
}

std::string value::to_string() const {
  switch (t_) {
    case type::undefined: return "undefined";
    case type::null: return "null";
    case type::boolean: return n_.b ? "true" : "false";
    case type::integer: return std::to_string(n_.i);
    case type::floating: return format_double(n_.d);
    case type::string: return str();
    case type::bytes: return "bytes(" + std::to_string(bytes().size()) + ")";
    case type::array: {
      std::string s = "[";
      const auto& items = array_items();
      // Containers print recursively with no quoting, so the array ["a",1] prints as [a,1].
      for (size_t i = 0; i < items.size(); ++i) s += (i ? "," : "") + items[i].to_string();
      return s + "]";
    }
    case type::map: {
      std::string s = "{";
      bool first = true;
      for (auto& kv : items()) {
        s += (first ? "" : ",") + kv.first.to_string() + ":" + kv.second.to_string();
        first = false;
      }
      return s + "}";
    }
    case type::function: return "function";
    case type::asset: {
      auto p = get_asset()->get_passport();
      return p ? "[asset " + p->name + "]" : "[asset]";
    }
  }
  return {};
}

const std::vector<uint8_t>& value::bytes() const {
  return is_bytes() ? payload<std::vector<uint8_t>>() : kEmptyBytes;
}

size_t value::length() const {
  if (is_array()) return payload<array_box>().items.size();
  if (is_map()) return payload<map_box>().items.size();
  return 0;
}
value value::get_item(size_t i) const {
  const auto& items = array_items();
  return i < items.size() ? items[i] : value();
}
void value::append(value v) {
  // Appending to a non-array first replaces this value, whatever it held, with an empty array.
  if (!is_array()) *this = make_array();
  payload<array_box>().items.push_back(std::move(v));
}
const value_array& value::array_items() const { return is_array() ? payload<array_box>().items : kEmptyArray; }

value value::get_item(const std::string& key) const {
  const value* found = is_map() ? payload<map_box>().find(key) : nullptr;
  return found ? *found : value();
}
bool value::has_item(const std::string& key) const { return is_map() && payload<map_box>().find(key); }
void value::set_item(const std::string& key, value v) {
  // As with append, a non-map is replaced by an empty map before the key is set.
  if (!is_map()) *this = make_map();
  payload<map_box>().set(key, std::move(v));
}
void value::set_item(std::string&& key, value v) {
  if (!is_map()) *this = make_map();
  payload<map_box>().set(std::move(key), std::move(v));
}
void value::reserve_items(size_t n) {
  if (is_map()) payload<map_box>().reserve(n);
}
const value::map_items& value::items() const { return is_map() ? payload<map_box>().items : kEmptyMap; }

value value::call(const value_array& args) const {
  // Refuses with logic_error off the script thread; when no dispatcher is installed every thread
  // counts as current.
  if (!is_function()) throw std::logic_error("value is not a function");
  if (!main_thread::is_current()) throw std::logic_error("script function called off the script thread");
  return payload<function_impl>().call(args);
}

value value::deep_copy() const {
  if (is_array()) {
    value_array items;
    items.reserve(length());
    for (auto& v : array_items()) items.push_back(v.deep_copy());
    return make_array(std::move(items));
  }
  if (is_map()) {
    const map_box& from = payload<map_box>();
    value m = make_map();
    map_box& to = m.payload<map_box>();
    to.items.reserve(from.items.size());
    // Keys are copied as values, so block-backed keys keep sharing their original block; the copy
    // gets no key_block, so keys it adds later allocate on their own.
    for (auto& kv : from.items) to.items.emplace_back(kv.first, kv.second.deep_copy());
    // Same keys at the same places: the index carries over as it is.
    to.slots = from.slots;
    // The origin is shared, not copied: both maps read members from the same source object.
    to.origin = from.origin;
    return m;
  }
  // Scalars, strings, bytes, functions and assets come back as a plain copy of this value, without
  // recursing.
  return *this;
}

bool value::operator==(const value& o) const {
  // Kinds must match, so integer 1 and float 1.0 compare unequal; a NaN float is unequal even to
  // itself.
  if (t_ != o.t_) return false;
  switch (t_) {
    case type::undefined:
    case type::null: return true;
    case type::boolean: return n_.b == o.n_.b;
    case type::integer: return n_.i == o.n_.i;
    case type::floating: return n_.d == o.n_.d;
    case type::string: return unit_ == o.unit_ && str() == o.str();
    case type::bytes: return bytes() == o.bytes();
    // The same payload short-circuits; otherwise elements compare in order.
    case type::array: return ref_ == o.ref_ || array_items() == o.array_items();
    // Maps compare entries in insertion order, so {a:1,b:2} differs from {b:2,a:1}.
    case type::map: return ref_ == o.ref_ || items() == o.items();
    case type::function: return ref_ == o.ref_;
    case type::asset: return n_.a == o.n_.a;
  }
  return false;
}

}  // namespace engine

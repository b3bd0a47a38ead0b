#include "sciter/value.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "sciter/asset.h"
#include "sciter/main_thread.h"

namespace sciter {

struct value::array_box {
  value_array items;
};
struct value::map_box {
  map_items items;
};

namespace {
const std::string kEmptyString;
const std::vector<uint8_t> kEmptyBytes;
const value_array kEmptyArray;
const value::map_items kEmptyMap;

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
  for (int prec = 1; prec < 17; ++prec) {
    std::snprintf(t, sizeof t, "%.*g", prec, d);
    if (std::strtod(t, nullptr) == d) return t;
  }
  std::snprintf(t, sizeof t, "%.17g", d);
  return t;
}
}  // namespace

asset_ref::asset_ref(om::iasset* p) : p_(p) {
  if (p_) p_->add_ref();
}
asset_ref::asset_ref(const asset_ref& o) : p_(o.p_) {
  if (p_) p_->add_ref();
}
asset_ref::~asset_ref() {
  if (p_) p_->release();
}

value::value(const char* s) : t_(type::string), s_(std::make_shared<const std::string>(s ? s : "")) {}
value::value(std::string s) : t_(type::string), s_(std::make_shared<const std::string>(std::move(s))) {}

value value::null() {
  value v;
  v.t_ = type::null;
  return v;
}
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
  v.bytes_ = std::make_shared<std::vector<uint8_t>>(std::move(b));
  return v;
}
value value::make_bytes(const void* data, size_t n) {
  auto p = static_cast<const uint8_t*>(data);
  return make_bytes(std::vector<uint8_t>(p, p + n));
}
value value::make_array(value_array items) {
  value v;
  v.t_ = type::array;
  v.arr_ = std::make_shared<array_box>();
  v.arr_->items = std::move(items);
  return v;
}
value value::make_map(map_items items) {
  value v;
  v.t_ = type::map;
  v.map_ = std::make_shared<map_box>();
  for (auto& kv : items) v.set_item(kv.first.str().empty() ? kv.first.to_string() : kv.first.str(), kv.second);
  return v;
}
value value::make_function(std::shared_ptr<function_impl> f) {
  value v;
  if (!f) return null();
  v.t_ = type::function;
  v.fn_ = std::move(f);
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
  v.asset_ = std::move(a);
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
  if (is_int()) return n_.i;
  if (is_float()) return n_.d;
  return def;
}

const std::string& value::str() const { return is_string() ? *s_ : kEmptyString; }

std::string value::to_string() const {
  switch (t_) {
    case type::undefined: return "undefined";
    case type::null: return "null";
    case type::boolean: return n_.b ? "true" : "false";
    case type::integer: return std::to_string(n_.i);
    case type::floating: return format_double(n_.d);
    case type::string: return *s_;
    case type::bytes: return "bytes(" + std::to_string(bytes_->size()) + ")";
    case type::array: {
      std::string s = "[";
      for (size_t i = 0; i < arr_->items.size(); ++i) s += (i ? "," : "") + arr_->items[i].to_string();
      return s + "]";
    }
    case type::map: {
      std::string s = "{";
      bool first = true;
      for (auto& kv : map_->items) {
        s += (first ? "" : ",") + kv.first.to_string() + ":" + kv.second.to_string();
        first = false;
      }
      return s + "}";
    }
    case type::function: return "function";
    case type::asset: {
      auto p = asset_->get_passport();
      return p ? "[asset " + p->name + "]" : "[asset]";
    }
  }
  return {};
}

const std::vector<uint8_t>& value::bytes() const { return is_bytes() ? *bytes_ : kEmptyBytes; }

size_t value::length() const {
  if (is_array()) return arr_->items.size();
  if (is_map()) return map_->items.size();
  return 0;
}
value value::get_item(size_t i) const {
  if (is_array() && i < arr_->items.size()) return arr_->items[i];
  return value();
}
void value::append(value v) {
  if (!is_array()) *this = make_array();
  arr_->items.push_back(std::move(v));
}
const value_array& value::array_items() const { return is_array() ? arr_->items : kEmptyArray; }

value value::get_item(const std::string& key) const {
  if (!is_map()) return value();
  for (auto& kv : map_->items)
    if (kv.first.str() == key) return kv.second;
  return value();
}
bool value::has_item(const std::string& key) const {
  if (!is_map()) return false;
  for (auto& kv : map_->items)
    if (kv.first.str() == key) return true;
  return false;
}
void value::set_item(const std::string& key, value v) {
  if (!is_map()) *this = make_map();
  for (auto& kv : map_->items)
    if (kv.first.str() == key) {
      kv.second = std::move(v);
      return;
    }
  map_->items.emplace_back(value(key), std::move(v));
}
const value::map_items& value::items() const { return is_map() ? map_->items : kEmptyMap; }

value value::call(const value_array& args) const {
  if (!is_function()) throw std::logic_error("value is not a function");
  if (!main_thread::is_current()) throw std::logic_error("script function called off the script thread");
  return fn_->call(args);
}

value value::deep_copy() const {
  if (is_array()) {
    value_array items;
    items.reserve(arr_->items.size());
    for (auto& v : arr_->items) items.push_back(v.deep_copy());
    return make_array(std::move(items));
  }
  if (is_map()) {
    value m = make_map();
    for (auto& kv : map_->items) m.map_->items.emplace_back(kv.first, kv.second.deep_copy());
    m.origin_ = origin_;
    return m;
  }
  return *this;
}

bool value::operator==(const value& o) const {
  if (t_ != o.t_) return false;
  switch (t_) {
    case type::undefined:
    case type::null: return true;
    case type::boolean: return n_.b == o.n_.b;
    case type::integer: return n_.i == o.n_.i;
    case type::floating: return n_.d == o.n_.d;
    case type::string: return unit_ == o.unit_ && *s_ == *o.s_;
    case type::bytes: return *bytes_ == *o.bytes_;
    case type::array: return arr_ == o.arr_ || arr_->items == o.arr_->items;
    case type::map: return map_ == o.map_ || map_->items == o.map_->items;
    case type::function: return fn_ == o.fn_;
    case type::asset: return asset_.get() == o.asset_.get();
  }
  return false;
}

}  // namespace sciter

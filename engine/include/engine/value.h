// The engine's script value: what every native service takes and returns.
//
// A value is a small tagged tree that can be built, copied and read on any
// thread. Arrays and maps are shared by copies (a copy refers to the same
// container, as script objects do); use deep_copy() for an independent tree.
// Functions and script objects are handles to JavaScript values owned by the
// script thread: see function_impl and object_origin. How each kind maps to
// JavaScript is written down in docs/script-values.md.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace engine {

class value;
using value_array = std::vector<value>;

namespace om {
class iasset;
}

// A callable script value. JavaScript functions implement it in the
// web-process bridge; native code and tests may implement it too.
// call() runs on the script thread only (see main_thread.h).
class function_impl {
 public:
  virtual ~function_impl() = default;
  virtual value call(const value_array& args) = 0;
};

// The script object a map was converted from, so that native code can write
// into the caller's own object ("requestId") and read members that are
// looked up late. Both operations run on the script thread only.
class object_origin {
 public:
  virtual ~object_origin() = default;
  virtual value get_property(const std::string& key) = 0;
  virtual void set_property(const std::string& key, const value& v) = 0;
  // Native code fills the typed array or ArrayBuffer held by member `key`
  // in place (a canvas's pixels), where a bytes value would be a copy both
  // ways. `fill` gets the array's own memory and its size in bytes and must
  // not keep the pointer. False when the member is no such array.
  virtual bool fill_bytes(const std::string& key, const std::function<void(uint8_t* data, size_t size)>& fill) {
    (void)key;
    (void)fill;
    return false;
  }
};

// Intrusive, thread-safe reference to a native object.
class asset_ref {
 public:
  asset_ref() = default;
  explicit asset_ref(om::iasset* p);  // takes a new reference
  asset_ref(const asset_ref& o);
  asset_ref(asset_ref&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  asset_ref& operator=(asset_ref o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~asset_ref();
  om::iasset* get() const { return p_; }
  om::iasset* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  om::iasset* p_ = nullptr;
};

class value {
 public:
  enum class type {
    undefined,
    null,
    boolean,
    integer,   // 32-bit signed
    floating,  // 64-bit
    string,    // UTF-8 text; see string_unit
    bytes,
    array,
    map,
    function,
    asset,     // native object
  };
  // Strings carry a unit: plain strings, symbols (the engine's names, whose
  // string form is their text) and error values (a thrown error as a result).
  enum class string_unit { plain, symbol, error };

  using map_items = std::vector<std::pair<value, value>>;

  value() = default;  // undefined
  value(const value& o) : t_(o.t_), unit_(o.unit_), n_(o.n_), ref_(o.ref_) { retain(); }
  value(value&& o) noexcept : t_(o.t_), unit_(o.unit_), n_(o.n_), ref_(std::move(o.ref_)) { o.t_ = type::undefined; }
  value& operator=(const value& o) {
    if (this != &o) *this = value(o);
    return *this;
  }
  value& operator=(value&& o) noexcept {
    std::swap(t_, o.t_);
    std::swap(unit_, o.unit_);
    std::swap(n_, o.n_);
    std::swap(ref_, o.ref_);
    return *this;
  }
  ~value() { drop(); }
  value(bool b) : t_(type::boolean) { n_.b = b; }
  value(int i) : t_(type::integer) { n_.i = i; }
  value(double d) : t_(type::floating) { n_.d = d; }
  value(const char* s);
  value(std::string s);

  static value null();
  static value make_string(std::string s) { return value(std::move(s)); }
  static value symbol(std::string s);
  static value error(std::string message);
  static value make_bytes(std::vector<uint8_t> b);
  static value make_bytes(const void* data, size_t n);
  static value make_array(value_array items = {});
  static value make_map(map_items items = {});
  static value make_function(std::shared_ptr<function_impl> f);
  // Convenience for native callables (tests, native callbacks).
  static value make_function(std::function<value(const value_array&)> f);
  static value make_asset(om::iasset* a);
  static value make_asset(asset_ref a);

  type kind() const { return t_; }
  const char* kind_name() const;
  bool is_undefined() const { return t_ == type::undefined; }
  bool is_null() const { return t_ == type::null; }
  bool is_bool() const { return t_ == type::boolean; }
  bool is_int() const { return t_ == type::integer; }
  bool is_float() const { return t_ == type::floating; }
  bool is_number() const { return is_int() || is_float(); }
  bool is_string() const { return t_ == type::string; }
  bool is_symbol() const { return t_ == type::string && unit_ == string_unit::symbol; }
  bool is_error_string() const { return t_ == type::string && unit_ == string_unit::error; }
  bool is_bytes() const { return t_ == type::bytes; }
  bool is_array() const { return t_ == type::array; }
  bool is_map() const { return t_ == type::map; }
  // A script object: a map (possibly converted from a JavaScript object).
  bool is_object() const { return is_map(); }
  bool is_function() const { return t_ == type::function; }
  bool is_asset() const { return t_ == type::asset; }
  string_unit unit() const { return unit_; }

  bool get_bool(bool def = false) const { return is_bool() ? n_.b : def; }
  int get_int(int def = 0) const { return is_int() ? n_.i : def; }
  double get_double(double def = 0) const;  // ints and floats
  // Text of a string, symbol or error value; empty for other kinds.
  const std::string& str() const;
  // String form: strings as they are, numbers in decimal, true/false,
  // "undefined", "null"; containers in a short diagnostic form.
  std::string to_string() const;
  const std::vector<uint8_t>& bytes() const;  // empty for other kinds

  // Arrays.
  size_t length() const;  // items of an array or entries of a map
  value get_item(size_t i) const;
  void append(value v);
  const value_array& array_items() const;  // empty for other kinds

  // Maps. Keys compare by text (a string key and a symbol key with the same
  // text name the same entry). Insertion order is kept; look-ups go through
  // a keyed index, so building a map of n keys takes time linear in n.
  value get_item(const std::string& key) const;
  value get_item(const char* key) const { return get_item(std::string(key)); }
  bool has_item(const std::string& key) const;
  void set_item(const std::string& key, value v);
  void set_item(std::string&& key, value v);
  // Room for n more entries, so a map built from a known count grows once
  // and the texts of its new keys share one allocation (not one each).
  void reserve_items(size_t n);
  const map_items& items() const;  // empty for other kinds

  // Functions: calls on the script thread; elsewhere throws std::logic_error.
  value call(const value_array& args = {}) const;
  std::shared_ptr<function_impl> function() const;  // null for other kinds

  // Native objects.
  om::iasset* get_asset() const;  // null for other kinds
  asset_ref asset() const { return asset_ref(get_asset()); }

  // The script object a map came from, if any. It belongs to the map's
  // container, so copies of the map share it; other kinds have none.
  const std::shared_ptr<object_origin>& origin() const;
  void set_origin(std::shared_ptr<object_origin> o);

  // An independent tree: arrays and maps copied all the way down.
  value deep_copy() const;

  // Structural equality: numbers by kind and value, strings by text and unit,
  // containers item by item, functions and assets by identity.
  bool operator==(const value& o) const;
  bool operator!=(const value& o) const { return !(*this == o); }

 private:
  struct array_box;
  struct map_box;
  template <class T>
  T& payload() const {
    return *static_cast<T*>(ref_.get());
  }
  // A native object is held by one reference of each value that names it.
  void retain();
  void drop();

  // A value holds one kind at a time: a number, a native object, or one
  // shared payload (the text, the bytes, the array or map container, the
  // function).
  type t_ = type::undefined;
  string_unit unit_ = string_unit::plain;
  union {
    bool b;
    int i;
    double d;
    om::iasset* a;
  } n_{};
  std::shared_ptr<void> ref_;
};

// Thrown by native methods for a script error with this text.
class script_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace engine

// Reference-counted native objects that scripts hold, and their passports:
// the script-visible class name, methods (with fixed argument counts) and
// properties.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/value.h"

namespace engine::om {

class iasset;

struct method_def {
  std::string name;
  int argc = 0;
  // argv holds exactly argc values (missing trailing arguments are undefined).
  std::function<value(iasset* self, const value* argv)> invoke;
};

struct property_def {
  std::string name;
  std::function<value(iasset* self)> get;
  std::function<void(iasset* self, const value& v)> set;  // empty: read-only
};

struct passport_t {
  std::string name;
  std::vector<method_def> methods;
  std::vector<property_def> properties;
  // Optional JavaScript: a function expression that receives each new
  // script object of the class and returns what scripts get instead (a
  // Proxy for indexing or iteration). It must pass calls to the object's
  // own methods through; the object passed back to native code stays the
  // native one.
  std::string script_shim;

  // First method with that name, in declaration order.
  const method_def* find_method(const std::string& method) const {
    for (const auto& m : methods)
      if (m.name == method) return &m;
    return nullptr;
  }
};

// The reference-counted base of every native object. A new object has no
// references; the first asset_ref (or value) that holds it makes it one.
class iasset {
 public:
  iasset() = default;
  iasset(const iasset&) = delete;
  iasset& operator=(const iasset&) = delete;

  long add_ref() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  long release() {
    long left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) finalize();
    return left;
  }
  long ref_count() const { return refs_.load(std::memory_order_acquire); }

  // Script class description; objects without one are opaque to scripts.
  virtual const passport_t* get_passport() const { return nullptr; }

 protected:
  virtual ~iasset() = default;
  // Runs when the last reference goes.
  virtual void finalize() { delete this; }

 private:
  std::atomic<long> refs_{0};
};

// Base for a native class T exposed to scripts; T defines
//   static const passport_t& passport();
template <class T>
class asset : public iasset {
 public:
  const passport_t* get_passport() const override { return &T::passport(); }
};

namespace detail {
template <class T, class... Args, size_t... I>
value invoke_member(value (T::*fn)(Args...), T* self, const value* argv, std::index_sequence<I...>) {
  return (self->*fn)(argv[I]...);
}
template <class T, class... Args, size_t... I>
value invoke_member(value (T::*fn)(Args...) const, T* self, const value* argv,
                    std::index_sequence<I...>) {
  return (self->*fn)(argv[I]...);
}
}  // namespace detail

// Builds a passport from member functions whose parameters are all values
// (by value or const reference); the argument count comes from the signature.
//   static const passport_t& passport() {
//     static const passport_t p = passport_builder<Grpc>("Grpc")
//         .method("sign", &Grpc::sign).build();
//     return p;
//   }
template <class T>
class passport_builder {
 public:
  explicit passport_builder(std::string name) { p_.name = std::move(name); }

  template <class... Args>
  passport_builder& method(std::string name, value (T::*fn)(Args...)) {
    static_assert((std::is_same_v<std::decay_t<Args>, value> && ...), "method parameters must be values");
    p_.methods.push_back({std::move(name), int(sizeof...(Args)), [fn](iasset* self, const value* argv) {
                            return detail::invoke_member(fn, static_cast<T*>(self), argv,
                                                         std::index_sequence_for<Args...>{});
                          }});
    return *this;
  }
  template <class... Args>
  passport_builder& method(std::string name, value (T::*fn)(Args...) const) {
    static_assert((std::is_same_v<std::decay_t<Args>, value> && ...), "method parameters must be values");
    p_.methods.push_back({std::move(name), int(sizeof...(Args)), [fn](iasset* self, const value* argv) {
                            return detail::invoke_member(fn, static_cast<T*>(self), argv,
                                                         std::index_sequence_for<Args...>{});
                          }});
    return *this;
  }
  // Methods inherited from a base class B of T.
  template <class B, class... Args>
  passport_builder& inherited(std::string name, value (B::*fn)(Args...)) {
    static_assert(std::is_base_of_v<B, T>);
    p_.methods.push_back({std::move(name), int(sizeof...(Args)), [fn](iasset* self, const value* argv) {
                            B* b = static_cast<T*>(self);
                            return detail::invoke_member(fn, b, argv, std::index_sequence_for<Args...>{});
                          }});
    return *this;
  }
  passport_builder& property(std::string name, value (T::*get)() const, void (T::*set)(const value&) = nullptr) {
    property_def d;
    d.name = std::move(name);
    d.get = [get](iasset* self) { return (static_cast<T*>(self)->*get)(); };
    if (set) d.set = [set](iasset* self, const value& v) { (static_cast<T*>(self)->*set)(v); };
    p_.properties.push_back(std::move(d));
    return *this;
  }
  // A method's std::exception becomes its error value (the calling script
  // gets an Error with the text) instead of leaving the method: for objects
  // whose methods are called natively too, where an error is a result.
  passport_builder& errors_as_values() {
    errors_as_values_ = true;
    return *this;
  }
  passport_t build() {
    if (errors_as_values_)
      for (auto& m : p_.methods) {
        auto inner = std::move(m.invoke);
        m.invoke = [inner](iasset* self, const value* argv) -> value {
          try {
            return inner(self, argv);
          } catch (const std::exception& e) {
            return value::error(e.what());
          }
        };
      }
    return std::move(p_);
  }

 private:
  passport_t p_;
  bool errors_as_values_ = false;
};

// Calls a passport method with exactly argc arguments: missing trailing ones
// become undefined. Returns false when more arguments are given than the
// method declares (the call is not handled).
bool call_method(iasset* self, const method_def& m, const value* argv, size_t argc, value& result);

}  // namespace engine::om

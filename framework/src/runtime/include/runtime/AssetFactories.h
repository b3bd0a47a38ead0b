// The window functions that create native script objects ("Grpc_create",
// ...). The extension's entry adds one line per script object at start; a
// factory that nobody added is no window function at all, so scripts
// calling it get the engine's answer for an unknown view function.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/value.h"

class AssetFactories {
 public:
  // Gets exactly `argc` arguments; returns the new object as an asset value
  // or throws engine::script_error.
  using Factory = std::function<engine::value(const engine::value* argv)>;

  struct Entry {
    std::string name;
    int argc = 0;
    Factory create;
  };

  static AssetFactories& instance();

  // A later registration of the same name and count replaces the earlier.
  //   factories.add("Grpc_create", 1, &Grpc::create);
  void add(const std::string& name, int argc, Factory create);
  // Empty when no factory has that exact name and argument count.
  Factory find(const std::string& name, size_t argc) const;
  std::vector<std::string> names() const;

 private:
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
};

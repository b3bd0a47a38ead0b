// The window functions that create native script objects ("Grpc_create",
// ...). Each native object's library registers its factory here; a factory
// that nobody registered is no window function at all, so scripts calling
// it get the engine's answer for an unknown view function.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "sciter/value.h"

class AssetFactories {
 public:
  // Gets exactly `argc` arguments; returns the new object as an asset value
  // or throws sciter::script_error.
  using Factory = std::function<sciter::value(const sciter::value* argv)>;

  struct Entry {
    std::string name;
    int argc = 0;
    Factory create;
  };

  static AssetFactories& instance();

  // A later registration of the same name and count replaces the earlier.
  void add(const std::string& name, int argc, Factory create);
  // Empty when no factory has that exact name and argument count.
  Factory find(const std::string& name, size_t argc) const;
  std::vector<std::string> names() const;

 private:
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
};

inline void registerAssetFactory(const std::string& name, int argc, AssetFactories::Factory create) {
  AssetFactories::instance().add(name, argc, std::move(create));
}

// For a binding library to register itself when it is loaded:
//   static AssetFactoryRegistration grpcFactory("Grpc_create", 1, &Grpc::create);
// The library must then be linked whole into the extension (see
// qm_add_extension_binding in this folder's CMakeLists.txt).
struct AssetFactoryRegistration {
  AssetFactoryRegistration(const std::string& name, int argc, AssetFactories::Factory create) {
    registerAssetFactory(name, argc, std::move(create));
  }
};

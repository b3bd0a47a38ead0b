/*
 * A process-wide registry of script factories keyed by name and argument count, shared across
 * threads behind one mutex. WindowScriptServices consults it after its own functions, and every
 * lookup scans entries in registration order.
 */
#include "runtime/AssetFactories.h"

AssetFactories& AssetFactories::instance() {
  static AssetFactories factories;
  return factories;
}

// Registering a name and count again replaces the factory in place, so each pair appears once.
void AssetFactories::add(const std::string& name, int argc, Factory create) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& e : entries_)
    if (e.name == name && e.argc == argc) {
      e.create = std::move(create);
      return;
    }
  entries_.push_back({name, argc, std::move(create)});
}

AssetFactories::Factory AssetFactories::find(const std::string& name, size_t argc) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& e : entries_)
    if (e.name == name && size_t(e.argc) == argc) return e.create;
  return {};
}

std::vector<std::string> AssetFactories::names() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> out;
  for (const auto& e : entries_) out.push_back(e.name);
  return out;
}

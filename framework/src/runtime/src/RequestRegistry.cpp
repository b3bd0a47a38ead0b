/*
 * Hands out request ids and keeps one shared cancel token per registered id, all guarded by one
 * mutex in a process-wide instance.
 */
#include "runtime/RequestRegistry.h"

RequestRegistry::RequestRegistry() : tokens_(8) { tokens_.max_load_factor(1.0f); }

RequestRegistry& RequestRegistry::instance() {
  static RequestRegistry registry;
  return registry;
}

int RequestRegistry::nextId() {
  std::lock_guard<std::mutex> lock(mutex_);
  return int(uint32_t(counter_++));  // low 32 bits, as a signed integer
}

void RequestRegistry::add(int id) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = tokens_.find(id);
  // Adding an id a second time keeps the first token, so earlier holders stay linked to it.
  if (it == tokens_.end()) tokens_.emplace(id, std::make_shared<System::Runtime::CancelToken>());
}

void RequestRegistry::remove(int id) {
  TokenPtr released;  // dropped outside the lock
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = tokens_.find(id);
  if (it == tokens_.end()) return;
  released = std::move(it->second);
  tokens_.erase(it);
}

RequestRegistry::TokenPtr RequestRegistry::find(int id) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = tokens_.find(id);
  // Callers share ownership, so a token they found stays usable after remove erases its entry.
  return it == tokens_.end() ? nullptr : it->second;
}

// Process-wide request identifiers and the cancellation tokens of the
// requests that can be cancelled.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "System.Runtime/CancelToken.h"

class RequestRegistry {
 public:
  using TokenPtr = std::shared_ptr<System::Runtime::CancelToken>;

  RequestRegistry();
  RequestRegistry(const RequestRegistry&) = delete;
  RequestRegistry& operator=(const RequestRegistry&) = delete;

  static RequestRegistry& instance();

  // 0, 1, 2, ... shared by every user of the registry.
  int nextId();

  // Registers a fresh token; an id already registered keeps its token.
  virtual void add(int id);
  // Forgets the id. Whoever holds its token from find() can keep reading it.
  virtual void remove(int id);
  // The id's token, or null when the id is not registered.
  virtual TokenPtr find(int id);
  virtual ~RequestRegistry() = default;

 private:
  std::mutex mutex_;
  std::unordered_map<int, TokenPtr> tokens_;
  uint64_t counter_ = 0;
};

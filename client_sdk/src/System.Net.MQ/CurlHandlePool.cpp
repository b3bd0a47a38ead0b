/*
 * Hands out libcurl easy handles from a mutex-guarded idle list, making a new one when the list is
 * empty; each Handle's deleter returns it to the list while below capacity, else cleans it up.
 */
#include "System.Net.MQ/CurlHandlePool.h"

#include <new>

namespace mq {
namespace http {
namespace sdk {

namespace {
void initCurlOnce() {
  // The static initializer runs curl_global_init once, even when pools are built concurrently.
  static const bool done = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
  (void)done;
}
}  // namespace

CurlHandlePool::CurlHandlePool(size_t capacity) : capacity_(capacity) { initCurlOnce(); }

CurlHandlePool::~CurlHandlePool() {
  for (CURL* h : idle_) curl_easy_cleanup(h);
}

CurlHandlePool::Handle CurlHandlePool::take() {
  CURL* handle = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!idle_.empty()) {
      handle = idle_.back();
      idle_.pop_back();
    }
  }
  // Reset clears options but keeps connections and caches.
  if (handle) curl_easy_reset(handle);
  else handle = curl_easy_init();
  if (!handle) throw std::bad_alloc();
  return Handle(handle, Release{this});
}

void CurlHandlePool::giveBack(CURL* handle) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (idle_.size() < capacity_) {
      idle_.push_back(handle);
      return;
    }
  }
  curl_easy_cleanup(handle);
}

}  // namespace sdk
}  // namespace http
}  // namespace mq

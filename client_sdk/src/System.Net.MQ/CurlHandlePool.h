// Idle curl easy handles kept for reuse, so that publishes to one endpoint
// ride on kept-alive connections. At most `capacity` idle handles stay.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <vector>

namespace mq {
namespace http {
namespace sdk {

class CurlHandlePool {
 public:
  struct Release {
    CurlHandlePool* pool;
    void operator()(CURL* handle) const { pool->giveBack(handle); }
  };
  using Handle = std::unique_ptr<CURL, Release>;

  explicit CurlHandlePool(size_t capacity);
  ~CurlHandlePool();
  CurlHandlePool(const CurlHandlePool&) = delete;
  CurlHandlePool& operator=(const CurlHandlePool&) = delete;

  // A handle with its options reset (connections and caches are kept).
  Handle take();

 private:
  void giveBack(CURL* handle);

  size_t capacity_;
  std::mutex mutex_;
  std::vector<CURL*> idle_;
};

}  // namespace sdk
}  // namespace http
}  // namespace mq

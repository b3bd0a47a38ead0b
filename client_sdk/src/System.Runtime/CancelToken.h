// A request's cancellation flag and reason, shared between the thread that
// cancels (normally the script thread) and the thread doing the transfer.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

namespace System::Runtime {

class CancelToken {
 public:
  CancelToken() = default;
  CancelToken(const CancelToken&) = delete;
  CancelToken& operator=(const CancelToken&) = delete;
  virtual ~CancelToken() = default;

  // Stores the reason, then raises the flag, so whoever sees the flag also
  // sees the reason. The flag is never cleared; a later cancel replaces the
  // reason.
  virtual void cancel(const std::string& reason);

  bool cancelled() const { return cancelled_.load(std::memory_order_acquire); }
  std::string reason() const;

 private:
  std::atomic<bool> cancelled_{false};
  mutable std::mutex reasonMutex_;  // cancel may race with another cancel or a reader
  std::string reason_;
};

}  // namespace System::Runtime

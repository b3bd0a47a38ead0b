/*
 * Stores the reason under the mutex and then sets the flag with a release store. cancelled() pairs
 * with it through an acquire load.
 */
#include "CancelToken.h"

namespace System::Runtime {

void CancelToken::cancel(const std::string& reason) {
  {
    std::lock_guard<std::mutex> lock(reasonMutex_);
    reason_ = reason;
  }
  cancelled_.store(true, std::memory_order_release);
}

std::string CancelToken::reason() const {
  std::lock_guard<std::mutex> lock(reasonMutex_);
  return reason_;
}

}  // namespace System::Runtime

#pragma once

#include <cstdint>

namespace System {
namespace Media {

// Hears the player's state changes and, before every device buffer, the
// current position in ms.
class IMediaPlayerStatus {
 public:
  virtual ~IMediaPlayerStatus() = default;
  virtual void onStatus(int32_t state, int64_t positionMs) = 0;
};

}  // namespace Media
}  // namespace System

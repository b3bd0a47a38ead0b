#pragma once

#include <cstdint>

#include "PictureFrame.h"
#include "System.Runtime/IError.h"

namespace System {
namespace Media {

// Receives the pictures of a playback on the player's video thread.
class IPictureRender {
 public:
  virtual ~IPictureRender() = default;
  virtual void setParameterA(int32_t value) = 0;
  virtual void setParameterB(int32_t value) = 0;
  virtual Runtime::IError renderFrame(const PictureFrame& frame) = 0;
  // The video thread has ended: no more frames for this playback.
  virtual void stopRender() = 0;
};

}  // namespace Media
}  // namespace System

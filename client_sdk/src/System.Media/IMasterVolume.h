#pragma once

#include <cstdint>

namespace System {
namespace Media {

// The master volume and mute of the system's default playback device,
// volume 0..100. Each call follows the current default device.
class IMasterVolume {
 public:
  virtual ~IMasterVolume() = default;
  // 0 when there is no mixer or no default device.
  virtual int32_t volume() = 0;
  // Clamps to 0..100; false when nothing could be set.
  virtual bool setVolume(int32_t value) = 0;
  // Mutes or unmutes the device; false when nothing could be set.
  virtual bool setMute(bool muted) = 0;
};

}  // namespace Media
}  // namespace System

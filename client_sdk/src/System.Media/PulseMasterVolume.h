#pragma once

#include "IMasterVolume.h"

namespace System {
namespace Media {

// The default sink's volume and mute through libpulse, which both PulseAudio and
// PipeWire's Pulse server answer. Connects afresh for every call.
class PulseMasterVolume : public IMasterVolume {
 public:
  int32_t volume() override;
  bool setVolume(int32_t value) override;
  bool setMute(bool muted) override;
};

}  // namespace Media
}  // namespace System

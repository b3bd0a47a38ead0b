#pragma once

#include <memory>

#include "IMasterVolume.h"
#include "ISoundRender.h"
#include "PcmFormat.h"

namespace System {
namespace Media {
namespace SDL {

// A player's sound output in a fixed PCM format over the shared SDL device.
// Its volume is the system's master volume, not a scaling of the samples.
class SDLSoundRender2 : public ISoundRenderPull {
 public:
  // Without a volume back-end the system's (libpulse) is used.
  explicit SDLSoundRender2(const PcmFormat& format, std::shared_ptr<IMasterVolume> volume = nullptr);

  int32_t sampleRate() override { return format_.sampleRate; }
  int32_t channels() override { return format_.channels; }
  int32_t bitsPerSample() override { return format_.bitsPerSample; }
  // Failure when the system volume could not be set (no mixer).
  Runtime::IError setVolume(const float& volume) override;
  float volume() override;

  bool start(IPCMSource* source) override;
  void pause() override;
  void resume() override;
  void close() override;
  bool playing() override;
  int32_t queuedFrames() override;

  const PcmFormat& format() const { return format_; }

 private:
  PcmFormat format_;
  std::shared_ptr<IMasterVolume> volume_;
};

}  // namespace SDL
}  // namespace Media
}  // namespace System

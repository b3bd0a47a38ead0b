#pragma once

#include <cstdint>

#include "IPCMSource.h"
#include "System.Runtime/IError.h"

namespace System {
namespace Media {

// A sound output's format and the system volume it controls (0..100).
class ISoundRender {
 public:
  virtual ~ISoundRender() = default;
  virtual int32_t sampleRate() = 0;
  virtual int32_t channels() = 0;
  virtual int32_t bitsPerSample() = 0;
  virtual Runtime::IError setVolume(const float& volume) = 0;
  virtual float volume() = 0;
};

// A sound output whose device pulls PCM from a source on its own thread.
class ISoundRenderPull : public ISoundRender {
 public:
  virtual bool start(IPCMSource* source) = 0;
  virtual void pause() = 0;
  virtual void resume() = 0;
  virtual void close() = 0;
  // Whether the device is running (not paused, not closed): the player waits
  // for the sound to drain at the end of input only while it is.
  virtual bool playing() = 0;
  // Sample frames the device still plays before the PCM it pulls now (its
  // own buffering): the player counts them in its audio clock.
  virtual int32_t queuedFrames() { return 0; }
};

}  // namespace Media
}  // namespace System

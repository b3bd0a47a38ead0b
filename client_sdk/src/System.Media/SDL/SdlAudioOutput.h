#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "IPCMSource.h"
#include "PcmFormat.h"
#include "SdlAudioDevice.h"

namespace System {
namespace Media {
namespace SDL {

// The process's one pull-model SDL playback device, shared by every
// SDLSoundRender2: a second user in the same format only swaps the pulled
// source, a user in another format reopens the device.
class SdlAudioOutput {
 public:
  static SdlAudioOutput& instance();

  bool open(const PcmFormat& format, IPCMSource* source);
  void pause();
  void resume();
  void close();
  // SDL reports the device playing (open and not paused).
  bool playing();
  // How many times the device has been opened: tells a source swap from a
  // reopen.
  int64_t openCount();
  // Sample frames the open device holds ahead of what its callback pulls.
  int32_t queuedFrames() const { return queuedFrames_.load(); }

 private:
  SdlAudioOutput() = default;
  ~SdlAudioOutput();
  static void fill(void* self, uint8_t* buffer, int length);
  void closeLocked();

  std::mutex lock_;
  SdlAudioSubsystem subsystem_;
  bool open_ = false;
  PcmFormat format_;
  IPCMSource* source_ = nullptr;
  int64_t openCount_ = 0;
  // Read by the callback's source, which must not take lock_ (open holds it
  // while waiting for the callback).
  std::atomic<int32_t> queuedFrames_{0};
};

}  // namespace SDL
}  // namespace Media
}  // namespace System

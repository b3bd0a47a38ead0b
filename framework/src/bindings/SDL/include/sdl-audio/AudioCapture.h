// The process's one SDL recording device, delivering blocks of 1024 sample
// frames to a callback while capturing.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>

#include "System.Media/PcmFormat.h"
#include "System.Media/SDL/SdlAudioDevice.h"

class AudioCapture {
 public:
  using BlockCallback = std::function<void(const uint8_t* bytes, int length)>;

  static AudioCapture& instance();

  // Opens the default recording device in format (SDL converts from the
  // device) and starts delivering blocks; false when SDL cannot.
  bool start(const System::Media::PcmFormat& format, BlockCallback callback);
  // Stops delivering; when it returns no block is being delivered.
  void stop();

 private:
  AudioCapture() = default;
  ~AudioCapture();
  static void deliver(void* self, uint8_t* bytes, int length);
  void closeLocked();

  std::mutex lock_;
  System::Media::SDL::SdlAudioSubsystem subsystem_;
  uint32_t device_ = 0;
  BlockCallback callback_;
};

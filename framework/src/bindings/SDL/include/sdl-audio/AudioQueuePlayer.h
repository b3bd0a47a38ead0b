// The process's one queued SDL playback device: clips are copied into SDL's
// queue at once, no callback involved.
#pragma once

#include <cstdint>
#include <mutex>

#include "System.Media/PcmFormat.h"
#include "System.Media/SDL/SdlAudioDevice.h"

class AudioQueuePlayer {
 public:
  static AudioQueuePlayer& instance();

  // Queues the PCM in format, reopening the device when it is not playing
  // or plays another format; false when nothing could be queued.
  bool play(const System::Media::PcmFormat& format, const uint8_t* bytes, uint32_t length);
  // 2 (playing) while queued audio remains, else 0 (stopped).
  int status();
  // Clears the queue and closes the device.
  void stop();
  System::Media::PcmFormat format();

 private:
  AudioQueuePlayer() = default;
  ~AudioQueuePlayer();
  void closeLocked();

  std::mutex lock_;
  System::Media::SDL::SdlAudioSubsystem subsystem_;
  System::Media::PcmFormat format_;
  uint32_t device_ = 0;
};

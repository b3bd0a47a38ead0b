// SDL: the script object through which pages record the pupil's voice and
// play short sounds ("SDL_create"). Recording goes through AudioCapture and
// AudioEncoder, WAV clips and the looping background sound through
// AudioQueuePlayer, other clips through the object's own MoviePlayer.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "System.Media/MoviePlayer.h"
#include "System.Media/SDL/SDLSoundRender2.h"
#include "runtime/ScriptObject.h"
#include "engine/asset.h"

class SDL : public engine::om::asset<SDL>, public runtime::ScriptObject {
 public:
  static engine::value create(const engine::value* argv);
  static const engine::om::passport_t& passport();

  engine::value captureAudio(engine::value options);
  engine::value pauseCapture(engine::value options);
  engine::value stopCapture(engine::value options);
  engine::value playAudio(engine::value options);
  engine::value mixPlayAudio(engine::value options);
  engine::value stopMixPlay(engine::value options);
  engine::value playStatus();
  engine::value mixPlayStatus();
  engine::value pausePlay(engine::value options);
  engine::value stopPlay(engine::value options);
  engine::value audioInfo(engine::value options);
  engine::value getVolume(engine::value options);
  engine::value setVolume(engine::value options);

  // Appends one recorded block (SDL's recording thread).
  void captureSink(const uint8_t* bytes, int length);

  ~SDL() override;

 private:
  SDL();
  void freeResources() override;  // stops and drops the clip player
  bool startCapture(const engine::value& options);
  std::shared_ptr<System::Media::MoviePlayer> player();

  std::mutex bufferLock_;
  std::vector<uint8_t> captureBuffer_;
  const System::Media::PcmFormat captureFormat_{48000, 16, 2};
  std::atomic<bool> capturing_{false};
  System::Media::SDL::SDLSoundRender2 sound_{System::Media::PcmFormat{48000, 16, 2}};
  std::atomic<bool> queuedPlayback_{false};
  std::mutex playerLock_;
  std::shared_ptr<System::Media::MoviePlayer> player_;
};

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
#include "runtime/ScriptEvents.h"
#include "sciter/asset.h"

class SDL : public sciter::om::asset<SDL> {
 public:
  static sciter::value create(const sciter::value* argv);
  static const sciter::om::passport_t& passport();

  sciter::value captureAudio(sciter::value options);
  sciter::value pauseCapture(sciter::value options);
  sciter::value stopCapture(sciter::value options);
  sciter::value playAudio(sciter::value options);
  sciter::value mixPlayAudio(sciter::value options);
  sciter::value stopMixPlay(sciter::value options);
  sciter::value playStatus();
  sciter::value mixPlayStatus();
  sciter::value pausePlay(sciter::value options);
  sciter::value stopPlay(sciter::value options);
  sciter::value audioInfo(sciter::value options);
  sciter::value getVolume(sciter::value options);
  sciter::value setVolume(sciter::value options);
  sciter::value destroy();

  // Appends one recorded block (SDL's recording thread).
  void captureSink(const uint8_t* bytes, int length);

  ~SDL() override;

 private:
  SDL();
  bool startCapture(const sciter::value& options);
  std::shared_ptr<System::Media::MoviePlayer> player();

  std::mutex bufferLock_;
  std::vector<uint8_t> captureBuffer_;
  const System::Media::PcmFormat captureFormat_{48000, 16, 2};
  std::atomic<bool> capturing_{false};
  System::Media::SDL::SDLSoundRender2 sound_{System::Media::PcmFormat{48000, 16, 2}};
  std::atomic<bool> queuedPlayback_{false};
  std::mutex playerLock_;
  std::shared_ptr<System::Media::MoviePlayer> player_;
  std::shared_ptr<runtime::ObjectLife> life_;
};

#include "SdlAudioOutput.h"

#include <SDL.h>

#include <cstring>

namespace System {
namespace Media {
namespace SDL {

SdlAudioOutput& SdlAudioOutput::instance() {
  static SdlAudioOutput output;
  return output;
}

SdlAudioOutput::~SdlAudioOutput() {
  std::lock_guard<std::mutex> hold(lock_);
  closeLocked();
}

void SdlAudioOutput::closeLocked() {
  if (!open_) return;
  SDL_PauseAudio(1);
  closeDefaultAudio();
  open_ = false;
}

bool SdlAudioOutput::open(const PcmFormat& format, IPCMSource* source) {
  std::lock_guard<std::mutex> hold(lock_);
  if (open_ && SDL_GetAudioStatus() == SDL_AUDIO_PLAYING && format == format_) {
    SDL_LockAudio();
    source_ = source;
    SDL_UnlockAudio();
    return true;
  }
  closeLocked();
  if (!subsystem_.start()) return false;
  SDL_AudioSpec desired = audioSpecOf(format, &SdlAudioOutput::fill, this);
  // No obtained spec: SDL converts to whatever the hardware wants.
  if (!openDefaultAudio(desired)) return false;
  // A sound card plays the buffer before the one the callback fills; the
  // disk and dummy drivers take each buffer as it is filled.
  const char* driver = SDL_GetCurrentAudioDriver();
  const bool immediate = driver != nullptr && (std::strcmp(driver, "disk") == 0 || std::strcmp(driver, "dummy") == 0);
  queuedFrames_ = immediate ? 0 : desired.samples;
  open_ = true;
  ++openCount_;
  format_ = format;
  source_ = source;  // the callback is not running yet: the device is paused
  SDL_PauseAudio(0);
  return true;
}

// Under the lock: SDL sets up the legacy device inside SDL_OpenAudio, which
// another thread may be running while a player pauses or resumes.
void SdlAudioOutput::pause() {
  std::lock_guard<std::mutex> hold(lock_);
  if (open_) SDL_PauseAudio(1);
}

void SdlAudioOutput::resume() {
  std::lock_guard<std::mutex> hold(lock_);
  if (open_) SDL_PauseAudio(0);
}

void SdlAudioOutput::close() {
  std::lock_guard<std::mutex> hold(lock_);
  closeLocked();
}

bool SdlAudioOutput::playing() {
  std::lock_guard<std::mutex> hold(lock_);
  return open_ && SDL_GetAudioStatus() == SDL_AUDIO_PLAYING;
}

int64_t SdlAudioOutput::openCount() {
  std::lock_guard<std::mutex> hold(lock_);
  return openCount_;
}

void SdlAudioOutput::fill(void* self, uint8_t* buffer, int length) {
  auto* output = static_cast<SdlAudioOutput*>(self);
  std::memset(buffer, 0, static_cast<size_t>(length));
  IPCMSource* source = output->source_;
  if (source == nullptr) return;
  source->beforeRead();
  source->readPCM(buffer, static_cast<uint32_t>(length));
}

}  // namespace SDL
}  // namespace Media
}  // namespace System

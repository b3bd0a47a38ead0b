#include "sdl-audio/AudioCapture.h"

#include <SDL.h>

AudioCapture& AudioCapture::instance() {
  static AudioCapture capture;
  return capture;
}

AudioCapture::~AudioCapture() {
  std::lock_guard<std::mutex> hold(lock_);
  closeLocked();
}

void AudioCapture::closeLocked() {
  if (device_ < 2) return;
  SDL_PauseAudioDevice(device_, 1);
  SDL_ClearQueuedAudio(device_);
  // Closing waits for a running callback, so no block is delivered after.
  System::Media::SDL::closeAudioDevice(device_);
  device_ = 0;
}

void AudioCapture::deliver(void* self, uint8_t* bytes, int length) {
  auto* capture = static_cast<AudioCapture*>(self);
  // Runs on SDL's recording thread; the callback is only replaced while the
  // device is closed (SDL holds the device lock around this call).
  if (capture->callback_) capture->callback_(bytes, length);
}

bool AudioCapture::start(const System::Media::PcmFormat& format, BlockCallback callback) {
  std::lock_guard<std::mutex> hold(lock_);
  closeLocked();
  callback_ = nullptr;
  if (!subsystem_.start()) return false;
  const SDL_AudioSpec desired = System::Media::SDL::audioSpecOf(format, &AudioCapture::deliver, this);
  const SDL_AudioDeviceID device = System::Media::SDL::openAudioDevice(desired, true);
  if (device < 2) return false;
  device_ = device;
  callback_ = std::move(callback);  // the device is still paused
  SDL_PauseAudioDevice(device_, 0);
  return true;
}

void AudioCapture::stop() {
  std::lock_guard<std::mutex> hold(lock_);
  closeLocked();
  callback_ = nullptr;
}

/*
 * Plays PCM clips by queueing them on one process-wide SDL output device that has no callback.
 * play() reuses the open device while it is playing in the same format; otherwise it closes and
 * reopens the device, so clips in one format play back to back. lock_ guards device_ and format_
 * across all calls.
 */
#include "sdl-audio/AudioQueuePlayer.h"

#include <SDL.h>

#include <cstdio>

AudioQueuePlayer& AudioQueuePlayer::instance() {
  static AudioQueuePlayer player;
  return player;
}

AudioQueuePlayer::~AudioQueuePlayer() {
  std::lock_guard<std::mutex> hold(lock_);
  closeLocked();
}

void AudioQueuePlayer::closeLocked() {
  // Device ids below 2 mean no device is open.
  if (device_ < 2) return;
  SDL_ClearQueuedAudio(device_);
  System::Media::SDL::closeAudioDevice(device_);
  device_ = 0;
}

bool AudioQueuePlayer::play(const System::Media::PcmFormat& format, const uint8_t* bytes, uint32_t length) {
  std::lock_guard<std::mutex> hold(lock_);
  const bool playing = device_ >= 2 && SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_PLAYING;
  // A paused or stopped device, or a new format, gets a fresh device, and audio still queued on
  // the old one is dropped.
  const bool reopen = !playing || format != format_;
  if (reopen) {
    closeLocked();
    if (!subsystem_.start()) return false;
    const SDL_AudioSpec desired = System::Media::SDL::audioSpecOf(format);
    const SDL_AudioDeviceID device = System::Media::SDL::openAudioDevice(desired, false);
    if (device < 2) return false;
    device_ = device;
    format_ = format;
  }
  const bool queued = SDL_QueueAudio(device_, bytes, length) == 0;
  if (!queued) std::printf("queue audio error : %s\n", SDL_GetError());
  // A new device starts once the clip is queued, so it does not begin with
  // a buffer of silence.
  if (reopen) SDL_PauseAudioDevice(device_, 0);
  return queued;
}

int AudioQueuePlayer::status() {
  std::lock_guard<std::mutex> hold(lock_);
  // Returns 2 (which statusName reads as Playing) while queued audio remains, and 0 (Stopped) once
  // the queue is empty or no device is open.
  return device_ >= 2 && SDL_GetQueuedAudioSize(device_) > 0 ? 2 : 0;
}

void AudioQueuePlayer::stop() {
  std::lock_guard<std::mutex> hold(lock_);
  closeLocked();
}

System::Media::PcmFormat AudioQueuePlayer::format() {
  std::lock_guard<std::mutex> hold(lock_);
  return format_;
}

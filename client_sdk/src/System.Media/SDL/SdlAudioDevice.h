// What every owner of an SDL audio device shares: the audio subsystem,
// started for its first device and quit with its owner, the one road to
// open and close a device, and the settings of a device of 1024-frame
// buffers in one of our PCM formats.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>

#include "PcmFormat.h"

namespace System {
namespace Media {
namespace SDL {

// Used under its owner's lock; a member declared before the owner's
// device state, so that it quits after the owner's destructor closed the
// device.
class SdlAudioSubsystem {
 public:
  SdlAudioSubsystem() = default;
  SdlAudioSubsystem(const SdlAudioSubsystem&) = delete;
  SdlAudioSubsystem& operator=(const SdlAudioSubsystem&) = delete;
  ~SdlAudioSubsystem();
  // Starts SDL audio once; false when SDL cannot.
  bool start();

 private:
  bool started_ = false;
};

// SDL fills its table of open devices and counts the users of its audio
// subsystem without a lock of its own: two threads opening at once can be
// handed the same device, and closing it then frees the other's. Every
// start, quit, open and close in the process goes through these, under one
// lock. Pausing, queueing and reading a device's state are SDL's own
// per-device business and need no more.
SDL_AudioDeviceID openAudioDevice(const SDL_AudioSpec& desired, bool capture);
void closeAudioDevice(SDL_AudioDeviceID device);
// The device of SDL's older single-device calls (SDL_PauseAudio and kin).
bool openDefaultAudio(SDL_AudioSpec& desired);
void closeDefaultAudio();

// Playback openings share one back-off (SoundDeviceBackoff): while the
// device cannot be opened, an opening inside the pause fails at once
// without asking SDL. The first failure since the device last opened is
// reported once, with what ALSA said about it (kept from stderr): the text
// for the client's log, empty when there is nothing new to tell.
std::string takeSoundDeviceReport();
// How many times a playback device was really asked for.
int64_t soundDeviceOpenings();

// SDL converts between these settings and the hardware's format; no callback:
// a queued device.
SDL_AudioSpec audioSpecOf(const PcmFormat& format, SDL_AudioCallback callback = nullptr, void* userdata = nullptr);

}  // namespace SDL
}  // namespace Media
}  // namespace System

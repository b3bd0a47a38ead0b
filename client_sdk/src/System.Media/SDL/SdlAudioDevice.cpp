#include "SdlAudioDevice.h"

#include <mutex>

namespace System {
namespace Media {
namespace SDL {

namespace {

// Never destroyed: owners close their devices from static destructors.
std::mutex& audioTableLock() {
  static auto* lock = new std::mutex;
  return *lock;
}

}  // namespace

SdlAudioSubsystem::~SdlAudioSubsystem() {
  std::lock_guard<std::mutex> table(audioTableLock());
  if (started_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool SdlAudioSubsystem::start() {
  std::lock_guard<std::mutex> table(audioTableLock());
  if (!started_) started_ = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
  return started_;
}

SDL_AudioDeviceID openAudioDevice(const SDL_AudioSpec& desired, bool capture) {
  std::lock_guard<std::mutex> table(audioTableLock());
  return SDL_OpenAudioDevice(nullptr, capture ? 1 : 0, &desired, nullptr, 0);
}

void closeAudioDevice(SDL_AudioDeviceID device) {
  std::lock_guard<std::mutex> table(audioTableLock());
  SDL_CloseAudioDevice(device);
}

bool openDefaultAudio(SDL_AudioSpec& desired) {
  std::lock_guard<std::mutex> table(audioTableLock());
  return SDL_OpenAudio(&desired, nullptr) == 0;
}

void closeDefaultAudio() {
  std::lock_guard<std::mutex> table(audioTableLock());
  SDL_CloseAudio();
}

SDL_AudioSpec audioSpecOf(const PcmFormat& format, SDL_AudioCallback callback, void* userdata) {
  SDL_AudioSpec spec{};
  spec.freq = format.sampleRate;
  spec.format = format.bitsPerSample == 16 ? AUDIO_S16SYS : AUDIO_U8;
  spec.channels = static_cast<Uint8>(format.channels);
  spec.silence = 0;
  spec.samples = 1024;
  spec.callback = callback;
  spec.userdata = userdata;
  return spec;
}

}  // namespace SDL
}  // namespace Media
}  // namespace System

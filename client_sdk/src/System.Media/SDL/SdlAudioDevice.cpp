#include "SdlAudioDevice.h"

namespace System {
namespace Media {
namespace SDL {

SdlAudioSubsystem::~SdlAudioSubsystem() {
  if (started_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool SdlAudioSubsystem::start() {
  if (!started_) started_ = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
  return started_;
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

/*
 * Pairs a fixed PCM format with two back-ends. Volume calls go to an IMasterVolume, which is a
 * PulseMasterVolume when none is given. Playback calls go to the process-wide SdlAudioOutput.
 * Because that output is shared, pause and close act on the device whichever render opened it.
 */
#include "SDLSoundRender2.h"

#include <algorithm>

#include "PulseMasterVolume.h"
#include "SdlAudioOutput.h"

namespace System {
namespace Media {
namespace SDL {

SDLSoundRender2::SDLSoundRender2(const PcmFormat& format, std::shared_ptr<IMasterVolume> volume)
    : format_(format), volume_(volume ? std::move(volume) : std::make_shared<PulseMasterVolume>()) {}

Runtime::IError SDLSoundRender2::setVolume(const float& volume) {
  // Truncated to a whole number inside 0..100 (NaN counts as 0).
  const float bounded = volume >= 0.0f ? std::min(volume, 100.0f) : 0.0f;
  const int32_t value = static_cast<int32_t>(bounded);
  return volume_->setVolume(value) ? Runtime::IError::Success() : Runtime::IError::Failure();
}

// A whole percent; 0 when the back-end finds no server.
float SDLSoundRender2::volume() { return static_cast<float>(volume_->volume()); }

// A second start in the same format while the device plays only swaps the source.
bool SDLSoundRender2::start(IPCMSource* source) { return SdlAudioOutput::instance().open(format_, source); }

void SDLSoundRender2::pause() { SdlAudioOutput::instance().pause(); }

void SDLSoundRender2::resume() { SdlAudioOutput::instance().resume(); }

void SDLSoundRender2::close() { SdlAudioOutput::instance().close(); }

bool SDLSoundRender2::playing() { return SdlAudioOutput::instance().playing(); }

int32_t SDLSoundRender2::queuedFrames() { return SdlAudioOutput::instance().queuedFrames(); }

}  // namespace SDL
}  // namespace Media
}  // namespace System

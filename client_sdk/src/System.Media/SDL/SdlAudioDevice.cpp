#include "SdlAudioDevice.h"

#include <cstring>
#include <mutex>
#include <string>

#include "AlsaMessages.h"
#include "SoundDeviceBackoff.h"

namespace System {
namespace Media {
namespace SDL {

namespace {

// Never destroyed: owners close their devices from static destructors.
std::mutex& audioTableLock() {
  static auto* lock = new std::mutex;
  return *lock;
}

// Every playback opening asks the device through here, under the table's
// lock.
struct PlaybackGate {
  SoundDeviceBackoff backoff;
  int64_t openings = 0;
  std::string report;  // the failure period's first failure, until taken
};

PlaybackGate& playbackGate() {
  static auto* gate = new PlaybackGate;
  return *gate;
}

// ALSA's messages are kept from stderr whenever SDL speaks to it.
void captureAlsaMessages() {
  const char* driver = SDL_GetCurrentAudioDriver();
  if (driver != nullptr && std::strcmp(driver, "alsa") == 0) AlsaMessages::capture();
}

// Opens a playback device with open() unless the device failed lately and
// its pause is not over: then nothing is asked and SDL's error says so.
template <class Open>
bool openPlayback(Open open) {
  PlaybackGate& gate = playbackGate();
  const auto now = SoundDeviceBackoff::Clock::now();
  if (!gate.backoff.mayTry(now)) {
    SDL_SetError("no sound device; it is asked again in %lld ms",
                 static_cast<long long>(gate.backoff.waitLeft(now).count()));
    return false;
  }
  captureAlsaMessages();
  AlsaMessages::take();  // what came before belongs to no opening
  ++gate.openings;
  if (open()) {
    gate.backoff.succeeded();
    gate.report.clear();
    AlsaMessages::take();
    return true;
  }
  const std::string error = SDL_GetError();
  const std::string alsa = AlsaMessages::take();
  if (gate.backoff.failed(SoundDeviceBackoff::Clock::now()))
    gate.report = "cannot open the sound device: " + error + (alsa.empty() ? "" : "\n" + alsa);
  SDL_SetError("%s", error.c_str());
  return false;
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
  if (capture) {
    // A recording's failure is told by its own error; ALSA's words on it
    // are not for stderr either.
    captureAlsaMessages();
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 1, &desired, nullptr, 0);
    AlsaMessages::take();
    return device;
  }
  SDL_AudioDeviceID device = 0;
  openPlayback([&] { return (device = SDL_OpenAudioDevice(nullptr, 0, &desired, nullptr, 0)) >= 2; });
  return device;
}

void closeAudioDevice(SDL_AudioDeviceID device) {
  std::lock_guard<std::mutex> table(audioTableLock());
  SDL_CloseAudioDevice(device);
}

bool openDefaultAudio(SDL_AudioSpec& desired) {
  std::lock_guard<std::mutex> table(audioTableLock());
  return openPlayback([&] { return SDL_OpenAudio(&desired, nullptr) == 0; });
}

std::string takeSoundDeviceReport() {
  std::lock_guard<std::mutex> table(audioTableLock());
  std::string report;
  report.swap(playbackGate().report);
  return report;
}

int64_t soundDeviceOpenings() {
  std::lock_guard<std::mutex> table(audioTableLock());
  return playbackGate().openings;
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

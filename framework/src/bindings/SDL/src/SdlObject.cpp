/*
 * Implements the script object "SDL": microphone recording returned as encoded bytes, clip
 * playback, a raw PCM mix channel, clip duration and volume. Recording goes through the shared
 * AudioCapture, whose thread appends blocks to captureBuffer_ under bufferLock_ until stopCapture
 * takes them and encodes them with AudioEncoder. WAV clips and mix clips go to the shared
 * AudioQueuePlayer and other clips go to this object's MoviePlayer; queuedPlayback_ records which
 * path played last so stopPlay stops the right one. Calls report their outcome through
 * runtime::raise with a "success" or "error" event and a code of 0 or -1.
 */
#include "sdl-audio/SdlObject.h"

#include <algorithm>
#include <stdexcept>

#include "System.Media/MediaInput.h"
#include "sdl-audio/AudioCapture.h"
#include "sdl-audio/AudioEncoder.h"
#include "sdl-audio/AudioQueuePlayer.h"
#include "sdl-audio/WavClip.h"

extern "C" {
#include <libavformat/avformat.h>
}

using engine::value;
using System::Media::MoviePlayer;
using System::Media::PcmFormat;

namespace {

const char kInvalidInstance[] = "invalid instance";
const char kNeedBytes[] = "data require byte type.";
const PcmFormat kMixFormat{16000, 16, 1};

// The player's states as the symbols scripts compare with #Stopped.
const value& statusName(int state) {
  static const value names[] = {value::symbol("Stopped"), value::symbol("Waiting"), value::symbol("Playing"),
                                value::symbol("Paused"), value::symbol("Stopping")};
  // Unknown states fall back to Stopped; for example, AudioQueuePlayer's 2 reads as Playing.
  return names[state >= 0 && state < 5 ? state : 0];
}

// The "data" option, which must be bytes.
value requireBytes(const value& options) {
  value data = options.get_item("data");
  if (!data.is_bytes()) throw std::runtime_error(kNeedBytes);
  return data;
}

// A failed playback's message: what the sound device said, the first time
// it failed since it last opened (for the page's log), else nothing.
value soundFailure() { return value(System::Media::SDL::takeSoundDeviceReport()); }

}  // namespace

SDL::SDL() : player_(std::make_shared<MoviePlayer>(nullptr, &sound_, nullptr)) {}

SDL::~SDL() {
  // The recording thread writes into this object: it stops first.
  if (capturing_.exchange(false)) AudioCapture::instance().stop();
  destroy();
}

value SDL::create(const value*) { return value::make_asset(new SDL()); }

// Copies the pointer under playerLock_, so a caller keeps the player alive even if freeResources
// drops it meanwhile. After freeResources this returns null.
std::shared_ptr<MoviePlayer> SDL::player() {
  std::lock_guard<std::mutex> hold(playerLock_);
  return player_;
}

// Runs on the recording thread for each block; bufferLock_ keeps it apart from stopCapture taking
// the buffer.
void SDL::captureSink(const uint8_t* bytes, int length) {
  std::lock_guard<std::mutex> hold(bufferLock_);
  captureBuffer_.insert(captureBuffer_.end(), bytes, bytes + length);
}

bool SDL::startCapture(const value& options) {
  // A looping background sound would be recorded too.
  AudioQueuePlayer::instance().stop();
  // The lambda captures this, which is why the destructor stops capture before anything else is
  // torn down.
  const bool started = AudioCapture::instance().start(
      captureFormat_, [this](const uint8_t* bytes, int length) { captureSink(bytes, length); });
  if (started) {
    capturing_ = true;
    runtime::raise(life(), options, "success", value(""), value(0));
  } else {
    runtime::raise(life(), options, "error", value("start capture voice failed."), value(-1));
  }
  return started;
}

value SDL::captureAudio(value options) {
  if (capturing_) throw std::runtime_error("capture has begun.");
  return startCapture(options);
}

// Works as a toggle: while recording it closes the device but keeps captureBuffer_, and otherwise
// it resumes into the same buffer. stopCapture throws while paused, so a paused recording must be
// resumed before it can be collected.
value SDL::pauseCapture(value options) {
  if (!capturing_) return startCapture(options);
  AudioCapture::instance().stop();
  capturing_ = false;
  return true;
}

value SDL::stopCapture(value options) {
  if (!capturing_) throw std::runtime_error("not start capture, stop falied.");
  // The device closes before the buffer is taken, so no block can arrive after the swap.
  AudioCapture::instance().stop();
  capturing_ = false;
  std::vector<uint8_t> recording;
  {
    std::lock_guard<std::mutex> hold(bufferLock_);
    recording.swap(captureBuffer_);
  }
  std::vector<uint8_t> output;
  AudioEncoder encoder(captureFormat_, "mp3", output);
  // An empty recording also fails here, because encode refuses zero bytes; stopping before any
  // block arrived therefore raises the error event.
  const bool encoded = encoder.open() && encoder.encode(recording.data(), static_cast<uint32_t>(recording.size())) &&
                       encoder.close();
  if (!encoded) {
    output.clear();
    runtime::raise(life(), options, "error", value("convert to mp3 failed."), value(-1));
    // On failure the result is empty bytes, not null.
    return value::make_bytes(output);
  }
  value bytes = value::make_bytes(output);
  runtime::raise(life(), options, "success", bytes, value(0));
  return bytes;
}

value SDL::playAudio(value options) {
  std::shared_ptr<MoviePlayer> clipPlayer = player();
  if (!clipPlayer) throw std::runtime_error(kInvalidInstance);
  const value clip = requireBytes(options);
  const std::vector<uint8_t>& data = clip.bytes();
  // Only RIFF/WAVE data takes the queue path; every other format is left to the MoviePlayer.
  if (looksLikeWav(data.data(), static_cast<uint32_t>(data.size()))) {
    // The clip plays in its own format, without its header.
    WavClip clip;
    const bool queued = parseWav(data.data(), static_cast<uint32_t>(data.size()), &clip) &&
                        AudioQueuePlayer::instance().play(clip.format, clip.pcm, clip.length);
    // Set even when parsing or queueing failed, so stopPlay then stops the queue player rather
    // than the MoviePlayer.
    queuedPlayback_ = true;
    if (queued)
      runtime::raise(life(), options, "success", value(""), value(0));
    else
      runtime::raise(life(), options, "error", value(soundFailure()), value(-1));
    return value::null();
  }
  if (clipPlayer->open(data.data(), static_cast<uint32_t>(data.size()))) {
    queuedPlayback_ = false;
    runtime::raise(life(), options, "success", value(""), value(0));
  } else {
    runtime::raise(life(), options, "error", value(soundFailure()), value(-1));
  }
  return value::null();
}

value SDL::mixPlayAudio(value options) {
  const value clip = requireBytes(options);
  const std::vector<uint8_t>& data = clip.bytes();
  // The bytes are queued as raw PCM in kMixFormat with no header check. They share the queue
  // player with WAV clips from playAudio, so a mix clip after a WAV in another format reopens the
  // device and drops what was queued.
  const bool queued = AudioQueuePlayer::instance().play(kMixFormat, data.data(), static_cast<uint32_t>(data.size()));
  queuedPlayback_ = true;
  if (queued)
    runtime::raise(life(), options, "success", value(""), value(0));
  else
    runtime::raise(life(), options, "error", value(soundFailure()), value(-1));
  return value::null();
}

value SDL::stopMixPlay(value options) {
  AudioQueuePlayer::instance().stop();
  runtime::raise(life(), options, "success", value::symbol(""), value(0));
  return value::null();
}

value SDL::playStatus() {
  std::shared_ptr<MoviePlayer> clipPlayer = player();
  // Reports only the MoviePlayer; WAV clips queued by playAudio show up in mixPlayStatus instead.
  return statusName(clipPlayer ? clipPlayer->state() : MoviePlayer::Stopped);
}

value SDL::mixPlayStatus() { return statusName(AudioQueuePlayer::instance().status()); }

value SDL::pausePlay(value options) {
  std::shared_ptr<MoviePlayer> clipPlayer = player();
  if (!clipPlayer) throw std::runtime_error(kInvalidInstance);
  clipPlayer->pause();
  runtime::raise(life(), options, "success", value(""), value(0));
  return value::null();
}

value SDL::stopPlay(value options) {
  std::shared_ptr<MoviePlayer> clipPlayer = player();
  if (!clipPlayer) throw std::runtime_error(kInvalidInstance);
  // queuedPlayback_ reflects whichever of playAudio's paths or mixPlayAudio ran last.
  if (queuedPlayback_)
    AudioQueuePlayer::instance().stop();
  else
    clipPlayer->stop();
  runtime::raise(life(), options, "success", value(""), value(0));
  return value::null();
}

value SDL::audioInfo(value options) {
  const value clip = requireBytes(options);
  const std::vector<uint8_t>& data = clip.bytes();
  System::Media::MediaInput input;
  // A buffer that cannot be set up and a stream that cannot be opened both throw the same message.
  if (!input.setMemory(data.data(), static_cast<uint32_t>(data.size()))) throw std::runtime_error("data error.");
  if (!input.open(nullptr) || input.format() == nullptr) throw std::runtime_error("data error.");
  // The container duration is in microseconds, with an unknown duration counted as 0; for example,
  // 2,500,000 becomes 2500 milliseconds.
  const int64_t microseconds = input.format()->duration == AV_NOPTS_VALUE ? 0 : input.format()->duration;
  value info = value::make_map();
  info.set_item("duration", value(static_cast<int>(microseconds / 1000000.0 * 1000.0)));
  runtime::raise(life(), options, "success", info, value(0));
  return info;
}

value SDL::getVolume(value options) {
  const float volume = sound_.volume();
  runtime::raise(life(), options, "success", value(static_cast<double>(volume)), value(0));
  return value(static_cast<double>(volume));
}

value SDL::setVolume(value options) {
  const value volume = options.get_item("volume");
  // Only integers are accepted. The value reported back is clamped to 0–100, so 150 reports 100.
  if (volume.is_int() && sound_.setVolume(static_cast<float>(volume.get_int())).code == 0) {
    const int set = std::min(100, std::max(0, volume.get_int()));
    runtime::raise(life(), options, "success", value(static_cast<double>(set)), value(0));
  } else {
    runtime::raise(life(), options, "error", value("not set volume"), value(-1));
  }
  // Returns true whether or not the volume was set; the outcome appears only in the raised event.
  return true;
}

// Empties player_ under the lock but stops the player outside it. Afterwards playAudio, pausePlay
// and stopPlay throw "invalid instance", and playStatus reports Stopped.
void SDL::freeResources() {
  std::shared_ptr<MoviePlayer> clipPlayer;
  {
    std::lock_guard<std::mutex> hold(playerLock_);
    clipPlayer.swap(player_);
  }
  if (clipPlayer) clipPlayer->stop();
}

const engine::om::passport_t& SDL::passport() {
  static const engine::om::passport_t p =
      runtime::scriptObjectPassport(engine::om::passport_builder<SDL>("SDL")
                                        .method("captureAudio", &SDL::captureAudio)
                                        .method("pauseCapture", &SDL::pauseCapture)
                                        .method("stopCapture", &SDL::stopCapture)
                                        .method("playAudio", &SDL::playAudio)
                                        .method("mixPlayAudio", &SDL::mixPlayAudio)
                                        .method("stopMixPlay", &SDL::stopMixPlay)
                                        .method("playStatus", &SDL::playStatus)
                                        .method("mixPlayStatus", &SDL::mixPlayStatus)
                                        .method("pausePlay", &SDL::pausePlay)
                                        .method("stopPlay", &SDL::stopPlay)
                                        .method("audioInfo", &SDL::audioInfo)
                                        .method("getVolume", &SDL::getVolume)
                                        .method("setVolume", &SDL::setVolume)
                                        .errors_as_values());
  return p;
}

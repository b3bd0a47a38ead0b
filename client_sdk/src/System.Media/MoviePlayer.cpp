#include "MoviePlayer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "PacketScrambling.h"
#include "PictureScaler.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
}

namespace System {
namespace Media {

namespace {

using Clock = std::chrono::steady_clock;

void sleepMs(int64_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Beyond this many decoded video frames the demuxer slows down.
constexpr size_t kVideoQueueAhead = 25;
// How many seconds of the file's decoded sound may wait for the device
// before the demuxer waits.
constexpr int64_t kAudioSecondsAhead = 3;
constexpr int64_t kStopWaitMs = 2000;

// The time between pictures, exact (a 29.97 fps stream would run ahead by
// 1% with whole milliseconds).
std::chrono::microseconds frameInterval(const AVStream* stream) {
  AVRational rate = stream->avg_frame_rate;
  if (rate.num <= 0 || rate.den <= 0) rate = stream->r_frame_rate;
  if (rate.num <= 0 || rate.den <= 0) rate = AVRational{25, 1};  // no rate reported
  const auto interval = static_cast<int64_t>(1e6 / av_q2d(rate));
  return std::chrono::microseconds(interval > 0 ? interval : 1);
}

int64_t timestampOf(const AVFrame* frame) {
  int64_t pts = frame->best_effort_timestamp;
  if (pts == AV_NOPTS_VALUE) pts = frame->pts;
  return pts == AV_NOPTS_VALUE ? 0 : pts;
}

int64_t startTimeMs(const AVFrame* frame, AVRational timeBase) {
  return static_cast<int64_t>(timestampOf(frame) * av_q2d(timeBase) * 1000.0);
}

int64_t endTimeMs(const AVFrame* frame, AVRational timeBase) {
  return static_cast<int64_t>((timestampOf(frame) + frame->pkt_duration) * av_q2d(timeBase) * 1000.0);
}

int64_t startTimeUs(const AVFrame* frame, AVRational timeBase) {
  return static_cast<int64_t>(timestampOf(frame) * av_q2d(timeBase) * 1e6);
}

int64_t endTimeUs(const AVFrame* frame, AVRational timeBase) {
  return static_cast<int64_t>((timestampOf(frame) + frame->pkt_duration) * av_q2d(timeBase) * 1e6);
}

// A picture within this of the heard sound keeps its own schedule; beyond
// it, the schedule moves to the sound.
constexpr auto kSyncTolerance = std::chrono::milliseconds(15);
// How long pictures after the first wait for a sound device that has not
// started pulling yet.
constexpr auto kSoundStartWait = std::chrono::seconds(1);

}  // namespace

MoviePlayer::MoviePlayer(IPictureRender* pictures, ISoundRenderPull* sound, IMediaPlayerStatus* status)
    : pictures_(pictures), sound_(sound), status_(status) {}

MoviePlayer::~MoviePlayer() {
  stop();
  std::lock_guard<std::mutex> hold(control_);
  if (source_.joinable()) source_.join();
}

bool MoviePlayer::open(const std::string& url) {
  return startPlayback([&] {
    input_.setUrl(url);
    return true;
  });
}

bool MoviePlayer::open(const uint8_t* data, uint32_t size) {
  return startPlayback([&] { return input_.setMemory(data, size); });
}

bool MoviePlayer::startPlayback(const std::function<bool()>& setSource) {
  {
    std::lock_guard<std::mutex> hold(control_);
    if (state_ != Stopped) return true;
    // A source thread that outlived stop's wait is finishing on its own: the
    // new playback waits for it instead of running beside it.
    if (source_.joinable()) source_.join();
    if (!setSource()) return false;
    state_ = Waiting;
    {
      std::lock_guard<std::mutex> handshake(handshakeLock_);
      opened_ = false;
      openSucceeded_ = false;
    }
    {
      std::lock_guard<std::mutex> stopped(stoppedLock_);
      stopped_ = false;
    }
    source_ = std::thread(&MoviePlayer::sourceThread, this);
  }
  bool succeeded;
  {
    std::unique_lock<std::mutex> handshake(handshakeLock_);
    handshake_.wait(handshake, [this] { return opened_; });
    succeeded = openSucceeded_;
  }
  std::lock_guard<std::mutex> hold(control_);
  State expected = Waiting;
  if (!state_.compare_exchange_strong(expected, succeeded ? Playing : Stopped)) return false;  // stopped meanwhile
  return succeeded;
}

bool MoviePlayer::stop() {
  std::lock_guard<std::mutex> hold(control_);
  if (state_ == Stopped) {
    // A source thread may still be closing after an earlier timed-out stop.
    std::lock_guard<std::mutex> stopped(stoppedLock_);
    if (stopped_ && source_.joinable()) source_.join();
    return true;
  }
  state_ = Stopping;
  bool ended;
  {
    std::unique_lock<std::mutex> stopped(stoppedLock_);
    ended = stoppedEvent_.wait_for(stopped, std::chrono::milliseconds(kStopWaitMs), [this] { return stopped_; });
  }
  state_ = Stopped;
  if (ended && source_.joinable()) source_.join();
  return true;
}

void MoviePlayer::pause() {
  std::lock_guard<std::mutex> hold(control_);
  if (state_ != Playing) return;
  if (sound_ != nullptr) sound_->pause();
  heard_.invalidate();
  state_ = Paused;
  notify(Paused);
}

void MoviePlayer::resume() {
  std::lock_guard<std::mutex> hold(control_);
  if (state_ != Paused) return;
  if (sound_ != nullptr) sound_->resume();
  state_ = Playing;
  notify(Playing);
}

void MoviePlayer::seek(int32_t positionMs) {
  std::lock_guard<std::mutex> hold(control_);
  if (state_ != Playing && state_ != Paused) return;
  {
    std::lock_guard<std::mutex> input(inputLock_);
    if (!input_.isOpen()) return;
    audio_.queue().clear();
    video_.queue().clear();
    const double target = positionMs / 1000.0;
    AVFormatContext* format = input_.format();
    constexpr int kBackwardFrame = AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_FRAME;
    if (audio_.stream() != nullptr &&
        av_seek_frame(format, audio_.streamIndex(), static_cast<int64_t>(target / av_q2d(audio_.stream()->time_base)),
                      kBackwardFrame) >= 0 &&
        video_.stream() != nullptr) {
      av_seek_frame(format, video_.streamIndex(), static_cast<int64_t>(target / av_q2d(video_.stream()->time_base)),
                    kBackwardFrame);
    }
    // Pictures held back by the decoders belong to the old place.
    audio_.flush();
    video_.flush();
    endOfInput_ = false;
  }
  heard_.invalidate();
  if (state_ == Paused) {
    // Reported as playing for about 10 ms, the sound running; the threads
    // stay paused, so the picture of the new place is the paused fetch's
    // one and no later picture follows it. The control lock keeps pause,
    // resume and stop out of the spell.
    if (sound_ != nullptr) sound_->resume();
    seekSpell_ = true;
    notify(Playing);
    sleepMs(10);
    if (sound_ != nullptr) sound_->pause();
    seekSpell_ = false;
    notify(Paused);
  }
}

int64_t MoviePlayer::duration() {
  std::lock_guard<std::mutex> input(inputLock_);
  return input_.durationMs();
}

void MoviePlayer::notify(int32_t state) {
  if (status_ != nullptr) status_->onStatus(state, position_.load());
}

bool MoviePlayer::pictureOfNewPlaceWanted() {
  return video_.decoder() != nullptr && pictureClears_ != video_.queue().clears();
}

int64_t MoviePlayer::audioQueueLimit() const {
  const AVCodecContext* decoder = audio_.decoder();
  const int rate = decoder != nullptr && decoder->sample_rate > 0 ? decoder->sample_rate : 48000;
  return kAudioSecondsAhead * rate;
}

void MoviePlayer::sourceThread() {
  const bool opened = openStreams();
  {
    std::lock_guard<std::mutex> handshake(handshakeLock_);
    opened_ = true;
    openSucceeded_ = opened;
  }
  handshake_.notify_all();

  if (opened) {
    startSound();
    std::thread video(&MoviePlayer::videoThread, this);
    demuxLoop();
    video.join();
    if (state_ == Playing && sound_ != nullptr && soundLive_) {
      while (state_ == Playing && sound_->playing() && (audio_.queue().size() > 0 || haveCurrentAudio_)) sleepMs(10);
    }
  }
  cleanUp();
  if (opened && state_ == Playing && status_ != nullptr) status_->onStatus(Stopped, 0);
  if (opened) std::printf("audio / video / source thread is end\n");
  std::fflush(stdout);
  state_ = Stopped;
  {
    std::lock_guard<std::mutex> stopped(stoppedLock_);
    stopped_ = true;
  }
  stoppedEvent_.notify_all();
}

bool MoviePlayer::openStreams() {
  std::lock_guard<std::mutex> input(inputLock_);
  if (!input_.isOpen() && !input_.open([this] { return state_ == Stopping; })) return false;
  if (!audio_.open(input_, true)) return false;
  if (!video_.open(input_, false)) video_.close();  // a file without a usable picture still plays
  pictureClears_ = video_.queue().clears();
  return true;
}

void MoviePlayer::startSound() {
  soundLive_ = false;
  if (sound_ == nullptr || audio_.decoder() == nullptr) return;
  PcmFormat format;
  format.sampleRate = sound_->sampleRate();
  format.channels = static_cast<uint16_t>(sound_->channels());
  format.bitsPerSample = static_cast<uint16_t>(sound_->bitsPerSample() == 8 ? 8 : 16);
  const bool converting = resampler_.configure(audio_.decoder(), format);
  if (!sound_->start(this)) {
    std::printf("ptr_sound_render_->Start failed\n");
    return;
  }
  // Without a converter nothing would ever drain the audio queue.
  soundLive_ = converting;
}

void MoviePlayer::acceptAudio(AVFrame* frame) {
  if (!soundLive_) {
    av_frame_free(&frame);
    return;
  }
  audio_.queue().push(frame);
}

void MoviePlayer::demuxLoop() {
  for (;;) {
    const State state = state_;
    if (state == Paused || state == Waiting) {
      const bool fetchPicture = pictureOfNewPlaceWanted() && video_.queue().size() == 0 && !endOfInput_;
      if (!fetchPicture) {
        sleepMs(40);
        continue;
      }
    }
    if (state == Stopping) break;
    if (video_.queue().size() > kVideoQueueAhead) sleepMs(40);
    // Sound far ahead of the device: wait for the device to drain it,
    // however few pictures that stretch of the file holds (1 fps, slides
    // with long stills). Decoded sound is never thrown away; a paused seek
    // still fetches its one picture.
    if (state == Playing && audio_.queue().samples() > audioQueueLimit()) {
      sleepMs(10);
      continue;
    }
    if (!readAndDecodeOne()) break;
    sleepMs(1);
  }
}

bool MoviePlayer::readAndDecodeOne() {
  std::lock_guard<std::mutex> input(inputLock_);
  if (!input_.isOpen()) return false;
  AVPacket* packet = av_packet_alloc();
  if (packet == nullptr) return false;
  auto pushVideo = [this](AVFrame* frame) { video_.queue().push(frame); };
  auto pushAudio = [this](AVFrame* frame) { acceptAudio(frame); };
  if (av_read_frame(input_.format(), packet) < 0) {
    // Drain both decoders so the last frames are not lost.
    audio_.decode(nullptr, pushAudio);
    video_.decode(nullptr, pushVideo);
    av_packet_free(&packet);
    endOfInput_ = true;
    return false;
  }
  const bool scrambled = scrambled_;
  if (packet->stream_index == audio_.streamIndex()) {
    if (scrambled) scramblePacket(PacketKind::Audio, packet->data, packet->size);
    audio_.decode(packet, pushAudio);
  } else if (packet->stream_index == video_.streamIndex()) {
    if (scrambled) scramblePacket(PacketKind::Video, packet->data, packet->size);
    video_.decode(packet, pushVideo);
  }
  av_packet_free(&packet);
  return true;
}

void MoviePlayer::videoThread() {
  const AVStream* stream = video_.stream();
  const AVCodecContext* decoder = video_.decoder();
  if (stream == nullptr || decoder == nullptr) return;
  const std::chrono::microseconds interval = frameInterval(stream);
  const AVRational timeBase = stream->time_base;
  PictureScaler scaler;
  scaler.prepare(decoder->width, decoder->height, decoder->pix_fmt);

  // Each picture is due one interval after the one before was due, so the
  // time spent waking up and converting does not add up into a drift. While
  // the sound plays, the heard audio clock is the master: a picture more
  // than a little ahead of the sound waits for it, one behind is shown at
  // once (pictures are never dropped), so a device that starts late, stalls
  // or runs at its own rate takes the pictures with it.
  const auto started = Clock::now();
  auto due = started;
  AVFrame* current = nullptr;
  bool converted = false;
  bool shownAny = false;
  for (;;) {
    if (current != nullptr && converted) {
      const auto now = Clock::now();
      if (state_ == Stopping) break;
      auto target = due;
      if (state_ == Playing && soundLive_) {
        int64_t heardUs = 0;
        if (heard_.heardAt(now, &heardUs)) {
          const auto bySound = now + std::chrono::microseconds(startTimeUs(current, timeBase) - heardUs);
          if (bySound > due + kSyncTolerance || bySound < due - kSyncTolerance) target = bySound;
        } else if (shownAny && !heard_.started() && now - started < kSoundStartWait) {
          // The first picture is up; the rest wait for the sound to begin.
          sleepMs(5);
          continue;
        }
      }
      if (now < target) {
        // Short naps: the sound clock or the state may change meanwhile.
        std::this_thread::sleep_for(std::min<Clock::duration>(target - now, std::chrono::milliseconds(10)));
        continue;
      }
      if (pictures_ != nullptr) pictures_->renderFrame(scaler.picture());
      shownAny = true;
      // Behind (after a stall): the next picture at once, until the picture
      // has caught up.
      due = std::max<Clock::time_point>(target, now - interval) + interval;
    }
    const State state = state_;
    uint64_t clears = 0;
    if (state == Paused || state == Waiting) {
      if (pictureOfNewPlaceWanted()) {
        // A paused seek: show the first picture of the new place.
        if (AVFrame* next = video_.queue().pop(&clears)) {
          av_frame_free(&current);
          current = next;
          converted = scaler.convert(current, startTimeMs(current, timeBase));
          pictureClears_ = clears;
          continue;
        }
      }
      sleepMs(40);
      continue;
    }
    if (state == Stopping) break;
    AVFrame* next = video_.queue().pop(&clears);
    if (next == nullptr) {
      if (endOfInput_) break;
      sleepMs(10);
      continue;
    }
    av_frame_free(&current);
    current = next;
    converted = scaler.convert(current, startTimeMs(current, timeBase));
    pictureClears_ = clears;
  }
  av_frame_free(&current);
  scaler.release();
  if (pictures_ != nullptr) pictures_->stopRender();
  std::printf("video thread is end\n");
}

int32_t MoviePlayer::readPCM(uint8_t* buffer, uint32_t size) {
  const int64_t rate = sound_ != nullptr ? sound_->sampleRate() : 0;
  const int64_t bytesPerSecond = sound_ != nullptr ? rate * sound_->channels() * sound_->bitsPerSample() / 8 : 0;
  const AVStream* stream = audio_.stream();
  // Media time at the end of the PCM written so far; stays unset when
  // nothing was written.
  int64_t writtenEndUs = -1;
  uint32_t written = 0;
  while (written < size) {
    if (convertedAudio_ != nullptr && convertedBytesLeft_ > 0) {
      const uint32_t n = std::min(size - written, convertedBytesLeft_);
      std::memcpy(buffer + written, convertedAudio_->data[0] + convertedOffset_, n);
      written += n;
      convertedOffset_ += n;
      convertedBytesLeft_ -= n;
      if (stream != nullptr && bytesPerSecond > 0)
        writtenEndUs = endTimeUs(currentAudio_, stream->time_base) -
                       static_cast<int64_t>(convertedBytesLeft_) * 1000000 / bytesPerSecond;
      continue;
    }
    av_frame_free(&currentAudio_);
    av_frame_free(&convertedAudio_);
    convertedOffset_ = 0;
    convertedBytesLeft_ = 0;
    haveCurrentAudio_ = false;
    currentAudio_ = audio_.queue().pop();
    if (currentAudio_ == nullptr) break;
    haveCurrentAudio_ = true;
    convertedAudio_ = resampler_.convert(currentAudio_, &convertedBytesLeft_);
    if (convertedAudio_ == nullptr) {
      av_frame_free(&currentAudio_);
      haveCurrentAudio_ = false;
      break;
    }
  }
  if (currentAudio_ != nullptr && stream != nullptr && bytesPerSecond > 0) {
    const int64_t pending = static_cast<int64_t>(convertedBytesLeft_) * 1000 / bytesPerSecond;
    audioClock_ = endTimeMs(currentAudio_, stream->time_base) - pending;
  }
  if (writtenEndUs >= 0 && rate > 0) {
    heard_.delivered(writtenEndUs, static_cast<int64_t>(written) * 1000000 / bytesPerSecond,
                     static_cast<int64_t>(sound_->queuedFrames()) * 1000000 / rate, Clock::now());
  }
  return static_cast<int32_t>(written);
}

void MoviePlayer::beforeRead() {
  if (!haveCurrentAudio_) return;
  position_ = audioClock_.load();
  if (status_ != nullptr) status_->onStatus(state(), position_.load());
}

void MoviePlayer::cleanUp() {
  if (sound_ != nullptr) sound_->close();
  av_frame_free(&currentAudio_);
  av_frame_free(&convertedAudio_);
  haveCurrentAudio_ = false;
  audioClock_ = 0;
  heard_.reset();
  convertedBytesLeft_ = 0;
  convertedOffset_ = 0;
  position_ = 0;
  resampler_.reset();
  soundLive_ = false;
  std::lock_guard<std::mutex> input(inputLock_);
  audio_.close();
  video_.close();
  input_.close();
  endOfInput_ = false;
}

}  // namespace Media
}  // namespace System

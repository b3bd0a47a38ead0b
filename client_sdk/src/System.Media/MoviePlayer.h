#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "AudioResampler.h"
#include "FFMPEGContext.h"
#include "HeardAudioClock.h"
#include "IMediaPlayerStatus.h"
#include "IPCMSource.h"
#include "IPictureRender.h"
#include "ISoundRender.h"
#include "MediaInput.h"

struct AVFrame;

namespace System {
namespace Media {

// Plays one source (URL, path or bytes) at a time: a source thread decodes
// into two frame queues, a video thread paces pictures to the picture sink,
// and the sound output pulls PCM through the IPCMSource face on its own
// thread. The audio clock that pull produces is the master clock.
class MoviePlayer : public IPCMSource {
 public:
  enum State : int32_t { Stopped = 0, Waiting = 1, Playing = 2, Paused = 3, Stopping = 4 };

  // Each collaborator may be null; none is owned.
  MoviePlayer(IPictureRender* pictures, ISoundRenderPull* sound, IMediaPlayerStatus* status);
  // Stops a running playback and joins its threads.
  ~MoviePlayer();
  MoviePlayer(const MoviePlayer&) = delete;
  MoviePlayer& operator=(const MoviePlayer&) = delete;

  // Start a playback; answer once the input has opened or failed. While a
  // playback runs they answer true and ignore the new source.
  bool open(const std::string& url);
  bool open(const uint8_t* data, uint32_t size);
  // Ends the playback, waiting at most 2 s for its threads; always true.
  bool stop();
  void pause();
  void resume();
  void seek(int32_t positionMs);
  void setEncrypted(bool scrambled) { scrambled_ = scrambled; }
  int64_t duration();

  // A paused seek reports Playing for its spell of about 10 ms.
  State state() const { return seekSpell_ ? Playing : state_.load(); }
  int64_t position() const { return position_.load(); }
  bool endOfInput() const { return endOfInput_.load(); }
  size_t videoFramesWaiting() { return video_.queue().size(); }
  int64_t audioSamplesWaiting() { return audio_.queue().samples(); }

  int32_t readPCM(uint8_t* buffer, uint32_t size) override;
  void beforeRead() override;

 private:
  bool startPlayback(const std::function<bool()>& setSource);
  void sourceThread();
  bool openStreams();
  void startSound();
  void demuxLoop();
  bool readAndDecodeOne();
  void acceptAudio(AVFrame* frame);
  void videoThread();
  void cleanUp();
  void notify(int32_t state);
  // The picture up is of the place before a seek (one is wanted while paused).
  bool pictureOfNewPlaceWanted();
  int64_t audioQueueLimit() const;

  IPictureRender* pictures_;
  ISoundRenderPull* sound_;
  IMediaPlayerStatus* status_;

  std::atomic<bool> scrambled_{false};
  std::atomic<int64_t> position_{0};
  // The state the player's threads act on. A paused seek leaves it Paused
  // and reports Playing for its spell (`seekSpell_`): the threads take
  // exactly one picture of the new place, however long the spell lasts.
  std::atomic<State> state_{Stopped};
  std::atomic<bool> seekSpell_{false};
  std::atomic<bool> endOfInput_{false};
  // How many times the video queue had been emptied when the video thread
  // took its current picture. A seek empties it: while the count has moved
  // on, a paused player fetches and shows one picture of the new place. (A
  // flag set by the seek would be lost to a picture of the old place that
  // the thread took just before the seek and finished converting after.)
  std::atomic<uint64_t> pictureClears_{0};
  std::atomic<bool> soundLive_{false};

  // Owner-side operations (open, stop, pause, resume, seek) one at a time.
  std::mutex control_;
  std::thread source_;

  std::mutex handshakeLock_;
  std::condition_variable handshake_;
  bool opened_ = false;
  bool openSucceeded_ = false;

  std::mutex stoppedLock_;
  std::condition_variable stoppedEvent_;
  bool stopped_ = true;

  // Held around every packet read and decode, every seek and the closing of
  // the input.
  std::mutex inputLock_;
  MediaInput input_;
  AudioContext audio_;
  VideoContext video_;

  // Device-thread side of the sound: touched by readPCM and beforeRead, and
  // by the source thread only after the output was closed.
  AudioResampler resampler_;
  AVFrame* currentAudio_ = nullptr;
  AVFrame* convertedAudio_ = nullptr;
  uint32_t convertedBytesLeft_ = 0;
  uint32_t convertedOffset_ = 0;
  std::atomic<int64_t> audioClock_{0};
  std::atomic<bool> haveCurrentAudio_{false};
  // What the listener hears: the pictures follow it.
  HeardAudioClock heard_;
};

}  // namespace Media
}  // namespace System

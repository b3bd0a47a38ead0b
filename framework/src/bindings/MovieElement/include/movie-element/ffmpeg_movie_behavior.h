// The movie player behind a page's "qmr-movie-player" element: plays the
// element's source through its own MoviePlayer, with sound on the shared
// SDL device at 22050 Hz, 16 bits, stereo, and pictures into a frame slot
// the page paints from. The script methods of the element map onto the
// methods here one to one.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "System.Media/IMasterVolume.h"
#include "System.Media/MoviePlayer.h"
#include "System.Media/SDL/SDLSoundRender2.h"
#include "movie-element/MovieFrameSlot.h"
#include "engine/value.h"

namespace engine {

// Keeps the last position heard while playing.
class player_status_imp : public System::Media::IMediaPlayerStatus {
 public:
  void onStatus(int32_t state, int64_t positionMs) override {
    if (state == System::Media::MoviePlayer::Playing) lastPosition_ = positionMs;
  }
  int64_t lastPosition() const { return lastPosition_.load(); }

 private:
  std::atomic<int64_t> lastPosition_{0};
};

class ffmpeg_movie_behavior : public System::Media::IPictureRender {
 public:
  // Called with the answer of "play" and "seek"; may run on a worker.
  using Callback = std::function<void(bool)>;
  // The stream of pictures started (true: first picture of a playback) or
  // stopped (false).
  using StreamEvent = std::function<void(bool started)>;

  explicit ffmpeg_movie_behavior(std::shared_ptr<System::Media::IMasterVolume> volume = nullptr);
  // Stops the playback and joins every thread it started.
  ~ffmpeg_movie_behavior() override;
  ffmpeg_movie_behavior(const ffmpeg_movie_behavior&) = delete;
  ffmpeg_movie_behavior& operator=(const ffmpeg_movie_behavior&) = delete;

  void setSource(const std::string& src);
  void setStreamEvent(StreamEvent event);
  // Called on the video thread when a picture reaches an empty slot.
  void setPictureWaiting(std::function<void()> event);
  movie_element::MovieFrameSlot& frames() { return slot_; }
  // Where pictures go instead of the slot (a surface the window process
  // paints); called on the video thread.
  void setPictureSink(std::function<void(const System::Media::PictureFrame&)> sink);

  // The element's script methods; a known name with a wrong argument count
  // is not handled (answer false from call).
  bool call(const std::string& name, const std::vector<value>& args, value* result, const std::function<Callback(const value&)>& callbackOf);

  bool play(Callback callback);
  bool seek(int seconds, int delayMs, Callback callback);
  bool stop();
  int get_duration();
  bool set_position(const value& seconds);
  int get_position() const { return static_cast<int>(status_.lastPosition() / 1000); }
  float get_volume() { return sound_.volume(); }
  bool set_volume(const value& volume);
  bool get_is_ended() const { return player_.endOfInput(); }
  void set_encrypt(const value& flag);
  int get_status() const { return player_.state(); }
  int get_fps() { return static_cast<int>(player_.videoFramesWaiting()); }
  System::Media::MoviePlayer& player() { return player_; }

  // The element left the document: stop, join, stop the stream.
  void detach();

  System::Runtime::IError renderFrame(const System::Media::PictureFrame& frame) override;
  void stopRender() override;
  void setParameterA(int32_t) override {}
  void setParameterB(int32_t) override {}

 private:
  void startWorker(std::function<void()> work);
  void joinWorkers();
  std::string source();

  std::mutex sourceLock_;
  std::string src_;
  player_status_imp status_;
  System::Media::SDL::SDLSoundRender2 sound_;
  movie_element::MovieFrameSlot slot_;
  System::Media::MoviePlayer player_;
  std::atomic<bool> streaming_{false};
  std::atomic<int> duration_{0};
  std::mutex eventLock_;
  StreamEvent streamEvent_;
  std::function<void()> pictureWaiting_;
  std::function<void(const System::Media::PictureFrame&)> pictureSink_;
  std::mutex workersLock_;
  std::vector<std::thread> workers_;
};

}  // namespace engine

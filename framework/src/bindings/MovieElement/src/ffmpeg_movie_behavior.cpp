/*
 * Serves a movie element's script calls on a MoviePlayer that has its own sound output. The call
 * method sends each name and argument count to a method, and each method answers through its
 * return value or a Callback. play and seek open the source on a worker thread, and at most one
 * worker is kept at a time. The player hands each decoded frame to renderFrame. renderFrame passes
 * the frame to the picture sink if one is set, otherwise to the slot, and reports the start of
 * streaming once. The source, the event callbacks and the worker list each have their own mutex,
 * so setters may run on other threads.
 */
#include "movie-element/ffmpeg_movie_behavior.h"

#include <chrono>

namespace engine {

namespace {

// The sound format that every movie's sound output is opened with.
const System::Media::PcmFormat kMovieSound{22050, 16, 2};

// The integer an argument stands for: integers as they are, true as 1,
// anything else 0.
int integerOf(const value& v) {
  if (v.is_int()) return v.get_int();
  if (v.is_bool()) return v.get_bool() ? 1 : 0;
  return 0;
}

}  // namespace

ffmpeg_movie_behavior::ffmpeg_movie_behavior(std::shared_ptr<System::Media::IMasterVolume> volume)
    : sound_(kMovieSound, std::move(volume)), player_(this, &sound_, &status_) {}

ffmpeg_movie_behavior::~ffmpeg_movie_behavior() { detach(); }

void ffmpeg_movie_behavior::setSource(const std::string& src) {
  std::lock_guard<std::mutex> hold(sourceLock_);
  src_ = src;
}

std::string ffmpeg_movie_behavior::source() {
  std::lock_guard<std::mutex> hold(sourceLock_);
  return src_;
}

void ffmpeg_movie_behavior::setStreamEvent(StreamEvent event) {
  std::lock_guard<std::mutex> hold(eventLock_);
  streamEvent_ = std::move(event);
}

void ffmpeg_movie_behavior::setPictureSink(std::function<void(const System::Media::PictureFrame&)> sink) {
  std::lock_guard<std::mutex> hold(eventLock_);
  pictureSink_ = std::move(sink);
}

void ffmpeg_movie_behavior::setPictureWaiting(std::function<void()> event) {
  std::lock_guard<std::mutex> hold(eventLock_);
  pictureWaiting_ = std::move(event);
}

// Joining while holding the lock makes a new play or seek wait until the previous worker has
// finished its open.
void ffmpeg_movie_behavior::startWorker(std::function<void()> work) {
  std::lock_guard<std::mutex> hold(workersLock_);
  // Earlier workers have had their answer or are ending with the stopped
  // playback: a behavior runs one at a time and joins them all.
  for (std::thread& worker : workers_) worker.join();
  workers_.clear();
  workers_.emplace_back(std::move(work));
}

// The list is taken under the lock and joined outside it, so the lock is not held while the
// threads finish.
void ffmpeg_movie_behavior::joinWorkers() {
  std::vector<std::thread> workers;
  {
    std::lock_guard<std::mutex> hold(workersLock_);
    workers.swap(workers_);
  }
  for (std::thread& worker : workers) worker.join();
}

bool ffmpeg_movie_behavior::play(Callback callback) {
  // Any running playback is stopped first, so the worker opens the source from a stopped player.
  if (player_.state() != System::Media::MoviePlayer::Stopped) player_.stop();
  const std::string src = source();
  if (src.empty()) {
    callback(false);
    return false;
  }
  // src is captured by value, so a setSource made after this call does not change what this worker
  // opens. The duration is cached only when the open succeeds.
  startWorker([this, src, callback] {
    const bool opened = player_.open(src);
    if (opened) get_duration();
    callback(opened);
  });
  return true;
}

bool ffmpeg_movie_behavior::seek(int seconds, int delayMs, Callback callback) {
  // The position is in milliseconds, so 12 seconds becomes 12000.
  const int32_t position = seconds * 1000;
  // A paused playback is moved at once and answers synchronously. Otherwise the source is reopened
  // on a worker, which waits delayMs, then pauses and seeks, so the playback ends up paused at the
  // position.
  if (player_.state() == System::Media::MoviePlayer::Paused) {
    player_.seek(position);
    callback(true);
    return true;
  }
  const std::string src = source();
  if (src.empty()) {
    callback(false);
    return false;
  }
  startWorker([this, src, position, delayMs, callback] {
    if (!player_.open(src)) {
      callback(false);
      return;
    }
    get_duration();
    if (delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    player_.pause();
    player_.seek(position);
    callback(true);
  });
  return true;
}

bool ffmpeg_movie_behavior::stop() {
  player_.stop();
  stopRender();
  return true;
}

int ffmpeg_movie_behavior::get_duration() {
  // The first non-zero duration is kept for the element's life.
  if (duration_ == 0) duration_ = static_cast<int>(player_.duration() / 1000);
  return duration_;
}

bool ffmpeg_movie_behavior::set_position(const value& seconds) {
  if (!seconds.is_int()) return false;
  player_.seek(seconds.get_int() * 1000);
  return true;
}

bool ffmpeg_movie_behavior::set_volume(const value& volume) {
  if (!volume.is_int()) return false;
  // Only an error code of 0 counts as success, and the integer volume is passed on unscaled.
  return sound_.setVolume(static_cast<float>(volume.get_int())).code == 0;
}

void ffmpeg_movie_behavior::set_encrypt(const value& flag) { player_.setEncrypted(integerOf(flag) != 0); }

// The player is stopped before the join so that a worker ends quickly, and stopped again
// afterwards in case a worker opened a playback in the meantime. A stream that had started then
// reports false.
void ffmpeg_movie_behavior::detach() {
  player_.stop();
  joinWorkers();
  player_.stop();  // a worker may have opened a playback meanwhile
  stopRender();
}

// Runs under eventLock_, so a setter cannot replace a callback during the call. pictureWaiting_
// fires only when the slot's put returns true.
System::Runtime::IError ffmpeg_movie_behavior::renderFrame(const System::Media::PictureFrame& frame) {
  std::lock_guard<std::mutex> hold(eventLock_);
  bool wake = false;
  if (pictureSink_) pictureSink_(frame);
  else wake = slot_.put(frame);
  // The exchange makes streamEvent_(true) fire only for the first frame after a stop.
  if (!streaming_.exchange(true) && streamEvent_) streamEvent_(true);
  if (wake && pictureWaiting_) pictureWaiting_();
  return System::Runtime::IError::Success();
}

void ffmpeg_movie_behavior::stopRender() {
  // Only the call that clears the flag reports false, so a playback that delivered no frame sends
  // no event.
  if (streaming_.exchange(false)) {
    std::lock_guard<std::mutex> hold(eventLock_);
    if (streamEvent_) streamEvent_(false);
  }
}

// Returns false for an unknown name or a wrong argument count, and then result is left untouched.
// For example, "seek" with two arguments is refused.
bool ffmpeg_movie_behavior::call(const std::string& name, const std::vector<value>& args, value* result,
                                 const std::function<Callback(const value&)>& callbackOf) {
  const size_t n = args.size();
  if (name == "play" && n == 1) *result = play(callbackOf(args[0]));
  else if (name == "seek" && n == 3) *result = seek(integerOf(args[0]), integerOf(args[1]), callbackOf(args[2]));
  else if (name == "stop" && n == 0) *result = stop();
  else if (name == "pause" && n == 0) { player_.pause(); *result = true; }
  else if (name == "resume" && n == 0) { player_.resume(); *result = true; }
  else if (name == "get_duration" && n == 0) *result = get_duration();
  else if (name == "set_position" && n == 1) *result = set_position(args[0]);
  else if (name == "get_position" && n == 0) *result = get_position();
  else if (name == "get_volume" && n == 0) *result = static_cast<double>(get_volume());
  else if (name == "set_volume" && n == 1) *result = set_volume(args[0]);
  else if (name == "get_is_ended" && n == 0) *result = get_is_ended();
  else if (name == "set_encrypt" && n == 1) { set_encrypt(args[0]); *result = true; }
  else if (name == "get_status" && n == 0) *result = get_status();
  else if (name == "get_fps" && n == 0) *result = get_fps();
  else return false;
  return true;
}

}  // namespace engine

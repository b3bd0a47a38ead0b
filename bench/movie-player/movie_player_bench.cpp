// Plays a lesson clip in real time the way the page's movie element does
// (player -> frame slot -> a painter taking one picture per 60 Hz animation
// frame) with a sound device model that pulls PCM in real time, and prints
// one line of figures:
//   RESULT frames_delivered frames_shown frames_skipped cpu_seconds video_seconds
//   av_offset_end_ms av_offset_mean_ms
// The clip shows its frame index as bars 40 px wide and beeps 1 kHz for the
// first 100 ms of every second; the offset is when a second's first picture
// is painted minus when its beep is heard.
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "System.Media/MoviePlayer.h"
#include "movie-element/MovieFrameSlot.h"

using Clock = std::chrono::steady_clock;

namespace {

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

class SlotSink : public System::Media::IPictureRender {
 public:
  explicit SlotSink(movie_element::MovieFrameSlot& slot) : slot_(slot) {}
  void setParameterA(int32_t) override {}
  void setParameterB(int32_t) override {}
  System::Runtime::IError renderFrame(const System::Media::PictureFrame& frame) override {
    slot_.put(frame);
    return System::Runtime::IError::Success();
  }
  void stopRender() override {}

 private:
  movie_element::MovieFrameSlot& slot_;
};

// Pulls one 1024-frame buffer per buffer duration and notes when each
// second's beep becomes audible (one buffer after it was pulled).
class TimedSoundDevice : public System::Media::ISoundRenderPull {
 public:
  explicit TimedSoundDevice(Clock::time_point origin) : origin_(origin) {}
  ~TimedSoundDevice() override { close(); }
  int32_t sampleRate() override { return kRate; }
  int32_t channels() override { return 2; }
  int32_t bitsPerSample() override { return 16; }
  System::Runtime::IError setVolume(const float&) override { return System::Runtime::IError::Success(); }
  float volume() override { return 0; }
  bool start(IPCMSource* source) override {
    running_ = true;
    thread_ = std::thread([this, source] { pull(source); });
    return true;
  }
  void pause() override { paused_ = true; }
  void resume() override { paused_ = false; }
  void close() override {
    running_ = false;
    if (thread_.joinable()) thread_.join();
  }
  bool playing() override { return running_ && !paused_; }
  // A pulled buffer is heard after the one before it.
  int32_t queuedFrames() override { return kFrames; }
  std::map<int, double> beeps() {
    std::lock_guard<std::mutex> hold(lock_);
    return beeps_;
  }

 private:
  static constexpr int kRate = 22050;
  static constexpr int kFrames = 1024;
  void pull(IPCMSource* source) {
    std::vector<int16_t> buffer(kFrames * 2);
    const auto period = std::chrono::microseconds(int64_t(kFrames) * 1000000 / kRate);
    auto next = Clock::now();
    int64_t played = 0;  // sample frames of sound delivered so far
    bool inBeep = false;
    while (running_) {
      next += period;
      std::this_thread::sleep_until(next);
      if (paused_) continue;
      std::fill(buffer.begin(), buffer.end(), 0);
      source->beforeRead();
      const int32_t bytes = source->readPCM(reinterpret_cast<uint8_t*>(buffer.data()), buffer.size() * 2);
      const double pulledAt = std::chrono::duration<double>(Clock::now() - origin_).count();
      const int frames = bytes / 4;
      for (int i = 0; i < frames; ++i) {
        const bool loud = std::abs(buffer[i * 2]) > 2000;
        if (loud && !inBeep) {
          const int second = static_cast<int>(std::lround(double(played + i) / kRate));
          std::lock_guard<std::mutex> hold(lock_);
          beeps_.emplace(second, pulledAt + double(i) / kRate + double(kFrames) / kRate);
        }
        // The beep ends when a whole 5 ms stays quiet.
        if (loud) quietRun_ = 0;
        else if (++quietRun_ > kRate / 200) inBeep = false;
        if (loud) inBeep = true;
      }
      played += frames;
    }
  }
  Clock::time_point origin_;
  std::atomic<bool> running_{false};
  std::atomic<bool> paused_{false};
  std::thread thread_;
  std::mutex lock_;
  std::map<int, double> beeps_;
  int quietRun_ = 0;
};

int frameIndexOf(const movie_element::SlotPicture& picture) {
  int index = 0;
  const int y = picture.height / 2;
  for (int bit = 0; bit < 16 && bit * 40 + 20 < picture.width; ++bit) {
    const uint8_t green = picture.rgba[(static_cast<size_t>(y) * picture.width + bit * 40 + 20) * 4 + 1];
    if (green > 128) index |= 1 << bit;
  }
  return index;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: movie_player_bench LESSON\n");
    return 2;
  }
  const auto origin = Clock::now();
  movie_element::MovieFrameSlot slot;
  SlotSink pictures(slot);
  TimedSoundDevice sound(origin);
  System::Media::MoviePlayer player(&pictures, &sound, nullptr);
  player.setEncrypted(true);
  const double cpuBefore = cpuSeconds();
  if (!player.open(argv[1])) {
    std::fprintf(stderr, "cannot open %s\n", argv[1]);
    return 1;
  }
  const double videoSeconds = player.duration() / 1000.0;
  std::map<int, double> paintedSeconds;  // second -> when its first picture was painted
  movie_element::SlotPicture picture;
  const auto frame = std::chrono::microseconds(16667);
  auto next = Clock::now();
  while (player.state() != System::Media::MoviePlayer::Stopped) {
    next += frame;
    std::this_thread::sleep_until(next);
    if (slot.take(&picture)) {
      const int index = frameIndexOf(picture);
      if (index % 25 == 0) paintedSeconds.emplace(index / 25, secondsSince(origin));
    }
  }
  const double cpu = cpuSeconds() - cpuBefore;
  const movie_element::SlotCounts counts = slot.counts();
  const std::map<int, double> beeps = sound.beeps();
  double sum = 0, last = 0;
  int n = 0;
  for (const auto& [second, paintedAt] : paintedSeconds) {
    auto beep = beeps.find(second);
    if (beep == beeps.end()) continue;
    last = (paintedAt - beep->second) * 1000;
    sum += last;
    ++n;
  }
  std::printf("RESULT %llu %llu %llu %.3f %.1f %.1f %.1f %d\n", static_cast<unsigned long long>(counts.delivered),
              static_cast<unsigned long long>(counts.shown), static_cast<unsigned long long>(counts.skipped), cpu,
              videoSeconds, last, n ? sum / n : 0.0, n);
  return 0;
}

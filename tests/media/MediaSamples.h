#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "System.Media/IMediaPlayerStatus.h"
#include "System.Media/IPictureRender.h"
#include "System.Media/ISoundRender.h"

namespace media_test {

// Sample media made with the ffmpeg command from its own test sources: the
// picture shows the frame index as 8 bars 40 px wide (bit b of the index
// lights bar b), the sound is a sine tone, or with `beeps` a 1 kHz beep in
// the first 100 ms of every second (frame 25 * s shows with beep s), or with
// `secondTones` a tone of secondTone(s) Hz through second s.
struct Sample {
  int width = 320;
  int height = 240;
  double seconds = 2;
  int fps = 25;
  // Pictures of [stillFrom, stillTo) seconds are left out of the file: the
  // picture before them stays up, as in a slide or screen recording.
  double stillFrom = -1;
  double stillTo = -1;
  int toneHz = 440;
  bool beeps = false;
  bool secondTones = false;
  bool video = true;
  bool audio = true;
  std::string container = "mp4";
};

// Folder of generated files, removed at exit.
class SampleDir {
 public:
  static SampleDir& get();
  // Generates the sample once and answers its path.
  std::string make(const std::string& name, const Sample& sample);
  // A scrambled lesson file made from a sample by the project's scrambler.
  std::string lesson(const std::string& name, const std::string& source);
  std::string path(const std::string& name) const { return root_ + "/" + name; }
  ~SampleDir();

 private:
  SampleDir();
  std::string root_;
  std::mutex lock_;
};

inline int secondTone(int second) { return 400 + 100 * second; }

int run(const std::string& command, std::string* output = nullptr);
std::string readFile(const std::string& path);
// A WAV clip of 16 kHz mono 16-bit PCM, pcmBytes long.
std::string wavClip(uint32_t pcmBytes);

// The frame index shown by a BGRA picture at row y; -1 when a bar is
// neither dark nor light (a damaged picture).
int frameIndexAt(const System::Media::PictureFrame& frame, int y);

// Zero-crossing frequency of one channel of interleaved signed 16-bit PCM,
// over its sounded stretches (runs of silent frames, as a device writes
// when the decoder falls behind, are left out).
double toneFrequency(const std::vector<int16_t>& samples, int channels, int rate);
// How many frames of interleaved signed 16-bit PCM are sound, not runs of
// silent frames.
size_t soundedFrames(const std::vector<int16_t>& samples, int channels);

// Keeps the frame index of every rendered picture (read at the top and the
// bottom rows, so a sheared picture shows as a mismatch).
class RecordingPictureSink : public System::Media::IPictureRender {
 public:
  void setParameterA(int32_t) override {}
  void setParameterB(int32_t) override {}
  System::Runtime::IError renderFrame(const System::Media::PictureFrame& frame) override;
  void stopRender() override { stops_++; }

  std::vector<int> indices();  // consecutive repeats folded
  // The playbacks the pictures came from, consecutive repeats folded.
  std::vector<uint64_t> playbacks();
  // When each frame index was first rendered.
  std::map<int, std::chrono::steady_clock::time_point> firstShown();
  int last();
  int sheared();
  int size_mismatches();
  int stops() const { return stops_.load(); }
  size_t renders();
  // Waits until more than `count` pictures were rendered; false after the
  // time-out. Returns as soon as the picture is handed over, while the
  // video thread goes on to its next one.
  bool waitForRenders(size_t count, int timeoutMs);

 private:
  std::mutex lock_;
  std::condition_variable rendered_;
  std::vector<int> all_;
  std::vector<uint64_t> playbacks_;
  std::map<int, std::chrono::steady_clock::time_point> firstShown_;
  int sheared_ = 0;
  int sizeMismatches_ = 0;
  std::atomic<int> stops_{0};
};

// How a RealTimeSoundSink's device behaves in time.
struct DeviceTiming {
  int queuedFrames = 0;  // held ahead of each pull, so heard that much later
  int startDelayMs = 0;  // the first pull comes this late
  int stallAtMs = -1;    // one pull this long after the start...
  int stallMs = 0;       // ...comes this much late, and the sound with it
  double pace = 1.0;     // the device's rate against the wall clock
};

// A sound output whose own thread pulls one 1024-frame buffer per buffer
// duration, like a real device, and keeps what the source wrote and when
// each part of it is heard.
class RealTimeSoundSink : public System::Media::ISoundRenderPull {
 public:
  RealTimeSoundSink(int rate = 22050, int channels = 2, bool startFails = false, bool pulls = true);
  ~RealTimeSoundSink() override;
  int32_t sampleRate() override { return rate_; }
  int32_t channels() override { return channels_; }
  int32_t bitsPerSample() override { return 16; }
  System::Runtime::IError setVolume(const float&) override { return System::Runtime::IError::Success(); }
  float volume() override { return 0; }
  bool start(IPCMSource* source) override;
  void pause() override { paused_ = true; }
  void resume() override { paused_ = false; }
  void close() override;
  bool playing() override { return running_ && !paused_; }
  int32_t queuedFrames() override { return timing_.queuedFrames; }
  // Before start.
  void setTiming(const DeviceTiming& timing) { timing_ = timing; }

  std::vector<int16_t> samples();
  // When each 1 kHz beep starts to be heard, by the second of sound it
  // starts in.
  std::map<int, std::chrono::steady_clock::time_point> beepsHeard();
  int starts() const { return starts_.load(); }

 private:
  void pull(IPCMSource* source);
  int rate_;
  int channels_;
  bool startFails_;
  bool pulls_;
  DeviceTiming timing_;
  std::atomic<bool> running_{false};
  std::atomic<bool> paused_{false};
  std::atomic<int> starts_{0};
  std::thread thread_;
  std::mutex lock_;
  std::vector<int16_t> samples_;
  // (first sample frame written by a pull, when that pull's first frame is
  // heard)
  std::vector<std::pair<size_t, std::chrono::steady_clock::time_point>> heard_;
};

struct StatusCall {
  int32_t state;
  int64_t position;
};

class RecordingStatus : public System::Media::IMediaPlayerStatus {
 public:
  void onStatus(int32_t state, int64_t position) override;
  std::vector<StatusCall> calls();
  // Waits until onStatus(0, 0) arrives; false after the time-out.
  bool waitForEnd(int timeoutMs);

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<StatusCall> calls_;
};

}  // namespace media_test

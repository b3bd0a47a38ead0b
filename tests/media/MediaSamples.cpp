/*
 * Helpers for the media player tests: they generate sample files by running ffmpeg or the lesson
 * scrambler into one temporary folder, read pixels and PCM back into frame indices and tone
 * frequencies, and record what a player hands to its picture, sound and status outputs. SampleDir
 * is a single object for the whole process, and its mutex lets only one file be generated at a
 * time. make and lesson return any file that already exists at the path, so each name must stand
 * for one set of settings. The recording classes keep their state under a mutex and their
 * accessors return copies. RealTimeSoundSink's pull thread is created in start and joined in
 * close, so timing must be set before start.
 */
#include "MediaSamples.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace media_test {

// Returns the command's exit status, or -1 when popen fails or the process did not exit normally
// (for example, killed by a signal); stderr is merged into the captured text.
int run(const std::string& command, std::string* output) {
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return -1;
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
  const int status = pclose(pipe);
  if (output != nullptr) *output = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string readFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  // A file that cannot be opened yields an empty string rather than an error.
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

SampleDir& SampleDir::get() {
  // A function-local static is destroyed at exit, and its destructor removes the folder.
  static SampleDir dir;
  return dir;
}

SampleDir::SampleDir() {
  // mkdtemp rewrites the trailing XXXXXX in place, so it needs a writable, nul-terminated copy of
  // the pattern.
  std::string pattern = (std::filesystem::temp_directory_path() / "qm-media-XXXXXX").string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) std::abort();
  root_ = buffer.data();
}

SampleDir::~SampleDir() {
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

std::string SampleDir::make(const std::string& name, const Sample& s) {
  std::lock_guard<std::mutex> hold(lock_);
  const std::string out = path(name);
  // The settings are not compared: a second call with the same name but a different Sample gets
  // the first file.
  if (std::filesystem::exists(out)) return out;
  std::ostringstream cmd;
  cmd << "ffmpeg -nostdin -v error -y";
  if (s.video) {
    // The bars fill the first 320 columns; the rest is black, padded
    // rather than evaluated pixel by pixel (large pictures stay quick).
    cmd << " -f lavfi -i \"color=c=black:s=" << std::min(s.width, 320) << "x" << s.height << ":r=" << s.fps
        << ":d=" << s.seconds << ",geq=lum='if(mod(floor(N/pow(2,floor(X/40))),2),235,16)':cb=128:cr=128";
    if (s.width > 320) cmd << ",pad=" << s.width << ":" << s.height << ":0:0:black";
    // The -0.001 makes stillTo exclusive; with stillFrom 3 and stillTo 9 at 25 fps, frames 75
    // through 224 are dropped.
    if (s.stillFrom >= 0) cmd << ",select='not(between(t," << s.stillFrom << "," << s.stillTo << "-0.001))'";
    cmd << "\"";
  }
  if (s.audio && s.secondTones)
    cmd << " -f lavfi -i \"aevalsrc='0.5*sin(2*PI*(400+100*floor(t))*t)':s=44100:d=" << s.seconds << "\"";
  else if (s.audio && s.beeps)
    cmd << " -f lavfi -i \"aevalsrc='if(lt(mod(t,1),0.1),0.5*sin(2*PI*1000*t),0)':s=44100:d=" << s.seconds << "\"";
  else if (s.audio)
    cmd << " -f lavfi -i \"sine=frequency=" << s.toneHz << ":sample_rate=44100:duration=" << s.seconds << "\"";
  // A keyframe every 25 frames, with scene-cut keyframes turned off, keeps the files alike
  // whatever the picture shows.
  if (s.video) cmd << " -c:v libx264 -preset ultrafast -g 25 -sc_threshold 0 -pix_fmt yuv420p";
  // Variable frame rate keeps the dropped pictures from being duplicated back to fill a constant
  // rate.
  if (s.video && s.stillFrom >= 0) cmd << " -vsync vfr";
  if (s.audio) cmd << " -ac 2 -c:a " << (s.container == "mp3" ? "libmp3lame" : "aac");
  cmd << " \"" << out << "\"";
  std::string output;
  // A failed generation is recorded, but the path is still returned, so the test goes on and fails
  // where it uses the file.
  if (run(cmd.str(), &output) != 0) ADD_FAILURE() << cmd.str() << "\n" << output;
  return out;
}

std::string SampleDir::lesson(const std::string& name, const std::string& source) {
  std::lock_guard<std::mutex> hold(lock_);
  const std::string out = path(name);
  if (std::filesystem::exists(out)) return out;
  std::string output;
  const std::string cmd = std::string(QM_LESSON_SCRAMBLER) + " \"" + source + "\" \"" + out + "\"";
  if (run(cmd, &output) != 0) ADD_FAILURE() << cmd << "\n" << output;
  return out;
}

// Reads the centres of the eight bars (x = 20, 60, ..., 300) in the green byte of packed BGRA
// rows; for example, bars 0 and 2 light and the rest dark gives 5. A picture narrower than 301
// pixels gives -1.
int frameIndexAt(const System::Media::PictureFrame& frame, int y) {
  const uint8_t* pixels = frame.pixels();
  if (pixels == nullptr) return -1;
  int index = 0;
  for (int bit = 0; bit < 8; ++bit) {
    const int x = bit * 40 + 20;
    if (x >= frame.width) return -1;
    const uint8_t green = pixels[(static_cast<size_t>(y) * frame.width + x) * 4 + 1];
    if (green > 170)
      index |= 1 << bit;
    else if (green > 70)
      return -1;
  }
  return index;
}

namespace {

// A device fills what a late decoder did not deliver with exact zeros; a
// playing tone never holds this many zero frames in a row.
constexpr size_t kSilentRunFrames = 8;

// A frame counts as silent only when every channel's sample is exactly zero.
bool silentFrame(const std::vector<int16_t>& samples, int channels, size_t frame) {
  for (int c = 0; c < channels; ++c)
    if (samples[frame * channels + c] != 0) return false;
  return true;
}

}  // namespace

double toneFrequency(const std::vector<int16_t>& samples, int channels, int rate) {
  // Rising crossings with hysteresis, so that the faint noise of an encoder's
  // tail does not count as cycles. Cycles are timed within each sounded
  // stretch: the silence of an underrun between stretches is not tone.
  constexpr int kThreshold = 500;
  int64_t cycles = 0;
  size_t timed = 0;
  int crossings = 0;
  size_t first = 0, last = 0, zeros = 0;
  bool negative = false;
  // n crossings inside one stretch span n-1 whole cycles between the first and the last; a stretch
  // with fewer than two adds nothing.
  const auto endStretch = [&] {
    if (crossings >= 2) {
      cycles += crossings - 1;
      timed += last - first;
    }
    crossings = 0;
    negative = false;
  };
  const size_t frames = samples.size() / channels;
  for (size_t i = 0; i < frames; ++i) {
    zeros = silentFrame(samples, channels, i) ? zeros + 1 : 0;
    // This fires once per run, on the eighth zero frame, so a long silence closes the stretch only
    // once.
    if (zeros == kSilentRunFrames) endStretch();
    // Only the first channel is measured.
    const int16_t value = samples[i * channels];
    if (value < -kThreshold) {
      negative = true;
    } else if (value > kThreshold && negative) {
      negative = false;
      if (crossings == 0) first = i;
      last = i;
      ++crossings;
    }
  }
  endStretch();
  // Also avoids dividing by zero. For example, 441 crossings spanning exactly 22050 frames at a
  // rate of 22050 give 440 cycles over one second, which is 440 Hz.
  if (cycles == 0) return 0;
  return static_cast<double>(cycles) * static_cast<double>(rate) / static_cast<double>(timed);
}

size_t soundedFrames(const std::vector<int16_t>& samples, int channels) {
  const size_t frames = samples.size() / channels;
  size_t sounded = 0, zeros = 0;
  for (size_t i = 0; i < frames; ++i) {
    if (silentFrame(samples, channels, i)) {
      ++zeros;
      continue;
    }
    // A zero run shorter than eight frames that sound follows counts as tone; longer runs, and any
    // run at the very end, are dropped.
    if (zeros < kSilentRunFrames) sounded += zeros;  // a zero inside the tone
    zeros = 0;
    ++sounded;
  }
  return sounded;
}

System::Runtime::IError RecordingPictureSink::renderFrame(const System::Media::PictureFrame& frame) {
  // Decoded before taking the lock, so reading the pixels does not block the accessors.
  const int top = frameIndexAt(frame, 8);
  const int bottom = frameIndexAt(frame, frame.height - 8);
  std::lock_guard<std::mutex> hold(lock_);
  if (frame.size != frame.width * 4 * frame.height) ++sizeMismatches_;
  if (top != bottom) ++sheared_;
  all_.push_back(top);
  if (playbacks_.empty() || playbacks_.back() != frame.playback) playbacks_.push_back(frame.playback);
  // emplace keeps only the first time an index appears.
  firstShown_.emplace(top, std::chrono::steady_clock::now());
  rendered_.notify_all();
  return System::Runtime::IError::Success();
}

std::vector<uint64_t> RecordingPictureSink::playbacks() {
  std::lock_guard<std::mutex> hold(lock_);
  return playbacks_;
}

std::vector<int> RecordingPictureSink::indices() {
  std::lock_guard<std::mutex> hold(lock_);
  std::vector<int> folded;
  for (int index : all_)
    if (folded.empty() || folded.back() != index) folded.push_back(index);
  return folded;
}

std::map<int, std::chrono::steady_clock::time_point> RecordingPictureSink::firstShown() {
  std::lock_guard<std::mutex> hold(lock_);
  return firstShown_;
}

int RecordingPictureSink::last() {
  std::lock_guard<std::mutex> hold(lock_);
  // -2 means nothing was rendered, which keeps it apart from -1, a damaged picture.
  return all_.empty() ? -2 : all_.back();
}

int RecordingPictureSink::sheared() {
  std::lock_guard<std::mutex> hold(lock_);
  return sheared_;
}

int RecordingPictureSink::size_mismatches() {
  std::lock_guard<std::mutex> hold(lock_);
  return sizeMismatches_;
}

size_t RecordingPictureSink::renders() {
  std::lock_guard<std::mutex> hold(lock_);
  return all_.size();
}

bool RecordingPictureSink::waitForRenders(size_t count, int timeoutMs) {
  std::unique_lock<std::mutex> hold(lock_);
  // Strictly greater, so passing the current renders() count waits for one new picture.
  return rendered_.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] { return all_.size() > count; });
}

RealTimeSoundSink::RealTimeSoundSink(int rate, int channels, bool startFails, bool pulls)
    : rate_(rate), channels_(channels), startFails_(startFails), pulls_(pulls) {}

RealTimeSoundSink::~RealTimeSoundSink() { close(); }

// Failed starts are counted too. close joins any earlier pull thread before the state is reset.
bool RealTimeSoundSink::start(IPCMSource* source) {
  ++starts_;
  if (startFails_) return false;
  close();
  running_ = true;
  paused_ = false;
  // Without pulls the source is never read, so nothing it offers is ever consumed.
  if (pulls_) thread_ = std::thread(&RealTimeSoundSink::pull, this, source);
  return true;
}

void RealTimeSoundSink::close() {
  running_ = false;
  if (thread_.joinable()) thread_.join();
}

void RealTimeSoundSink::pull(IPCMSource* source) {
  using std::chrono::microseconds;
  const int frames = 1024;
  std::vector<uint8_t> buffer(static_cast<size_t>(frames) * channels_ * 2);
  const auto started = std::chrono::steady_clock::now();
  auto next = started + std::chrono::milliseconds(timing_.startDelayMs);
  // Microseconds per frame on the wall clock; pace 0.8 at 22050 Hz gives about 56.7 µs, so pulls
  // come about every 58 ms instead of about 46 ms.
  const double frameUs = 1e6 / (rate_ * timing_.pace);
  const auto period = microseconds(static_cast<int64_t>(frames * frameUs));
  bool stalled = false;
  while (running_) {
    next += period;
    // The stall happens once, and because the deadlines add up, every later pull is shifted by
    // stallMs as well.
    if (!stalled && timing_.stallAtMs >= 0 && next - started >= std::chrono::milliseconds(timing_.stallAtMs)) {
      stalled = true;
      next += std::chrono::milliseconds(timing_.stallMs);
    }
    // Absolute deadlines keep the work done in each pull from adding drift.
    std::this_thread::sleep_until(next);
    // While paused, the deadlines keep advancing but nothing is read or recorded.
    if (paused_) continue;
    std::memset(buffer.data(), 0, buffer.size());
    source->beforeRead();
    const int32_t written = source->readPCM(buffer.data(), static_cast<uint32_t>(buffer.size()));
    // The pull's first frame is heard only after the device's queued frames have played.
    const auto heard = std::chrono::steady_clock::now() + microseconds(static_cast<int64_t>(timing_.queuedFrames * frameUs));
    std::lock_guard<std::mutex> hold(lock_);
    heard_.emplace_back(samples_.size() / channels_, heard);
    const auto* pcm = reinterpret_cast<const int16_t*>(buffer.data());
    // written is in bytes, so halving it gives 16-bit samples; only what the source reports as
    // written is kept.
    samples_.insert(samples_.end(), pcm, pcm + written / 2);
  }
}

std::vector<int16_t> RealTimeSoundSink::samples() {
  std::lock_guard<std::mutex> hold(lock_);
  return samples_;
}

std::map<int, std::chrono::steady_clock::time_point> RealTimeSoundSink::beepsHeard() {
  std::lock_guard<std::mutex> hold(lock_);
  std::map<int, std::chrono::steady_clock::time_point> beeps;
  const double frameUs = 1e6 / (rate_ * timing_.pace);
  size_t pull = 0;
  int quiet = rate_;  // frames since the last loud one
  const size_t count = samples_.size() / channels_;
  for (size_t i = 0; i < count; ++i) {
    while (pull + 1 < heard_.size() && heard_[pull + 1].first <= i) ++pull;
    const bool loud = std::abs(samples_[i * channels_]) > 2000;
    // A beep starts after at least 5 ms of quiet.
    if (loud && quiet > rate_ / 200 && !heard_.empty()) {
      const auto offset = std::chrono::microseconds(static_cast<int64_t>((i - heard_[pull].first) * frameUs));
      // The key is the nearest second, so a beep starting at frame 44100 at 22050 Hz is second 2.
      beeps.emplace(static_cast<int>(std::lround(static_cast<double>(i) / rate_)), heard_[pull].second + offset);
    }
    quiet = loud ? 0 : quiet + 1;
  }
  return beeps;
}

void RecordingStatus::onStatus(int32_t state, int64_t position) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    calls_.push_back({state, position});
  }
  // Notified after the lock is released, so a woken waiter can take it at once.
  changed_.notify_all();
}

std::vector<StatusCall> RecordingStatus::calls() {
  std::lock_guard<std::mutex> hold(lock_);
  return calls_;
}

bool RecordingStatus::waitForEnd(int timeoutMs) {
  std::unique_lock<std::mutex> hold(lock_);
  return changed_.wait_for(hold, std::chrono::milliseconds(timeoutMs), [this] {
    // Only a (0, 0) that is the latest call counts; any call after it hides the end.
    return !calls_.empty() && calls_.back().state == 0 && calls_.back().position == 0;
  });
}

std::string wavClip(uint32_t pcmBytes) {
  std::string wav = "RIFF....WAVEfmt ";
  const char fmt[] = {16, 0, 0, 0, 1, 0, 1, 0, static_cast<char>(0x80), 0x3E, 0, 0, 0, 0x7D, 0, 0, 2, 0, 16, 0};
  wav.append(fmt, sizeof fmt);
  wav += "data";
  // The data chunk's length is the raw four bytes of pcmBytes as they sit in memory.
  wav.append(reinterpret_cast<const char*>(&pcmBytes), 4);
  wav.append(pcmBytes, '\x11');
  return wav;
}

}  // namespace media_test

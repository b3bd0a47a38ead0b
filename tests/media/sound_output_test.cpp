#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "MediaSamples.h"
#include "System.Media/MoviePlayer.h"
#include "System.Media/PulseMasterVolume.h"
#include "System.Media/SDL/SDLSoundRender2.h"
#include "System.Media/SDL/SdlAudioOutput.h"

using System::Media::PcmFormat;
using System::Media::SDL::SdlAudioOutput;
using System::Media::SDL::SDLSoundRender2;
using namespace media_test;

namespace {

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

const PcmFormat kMovieFormat{22050, 16, 2};
const PcmFormat kSdlObjectFormat{48000, 16, 2};

// Delivers a numbered byte pattern of a fixed length in short reads, then
// nothing.
class PatternSource : public IPCMSource {
 public:
  explicit PatternSource(uint32_t total, uint32_t chunk = 3000) : total_(total), chunk_(chunk) {}
  int32_t readPCM(uint8_t* buffer, uint32_t size) override {
    const uint32_t n = std::min({size, chunk_, total_ - delivered_});
    for (uint32_t i = 0; i < n; ++i) buffer[i] = byteAt(delivered_ + i);
    delivered_ += n;
    ++reads_;
    return static_cast<int32_t>(n);
  }
  void beforeRead() override { ++beforeReads_; }
  static uint8_t byteAt(uint32_t i) { return static_cast<uint8_t>(i * 7 + 3) | 1; }  // never 0
  bool finished() const { return delivered_ == total_; }
  int reads() const { return reads_; }
  int beforeReads() const { return beforeReads_; }

 private:
  const uint32_t total_;
  const uint32_t chunk_;
  std::atomic<uint32_t> delivered_{0};
  std::atomic<int> reads_{0};
  std::atomic<int> beforeReads_{0};
};

class FakeMasterVolume : public System::Media::IMasterVolume {
 public:
  explicit FakeMasterVolume(bool mixer) : mixer_(mixer) {}
  int32_t volume() override { return mixer_ ? level_ : 0; }
  bool setVolume(int32_t value) override {
    if (!mixer_) return false;
    level_ = std::clamp(value, 0, 100);
    return true;
  }
  bool setMute(bool) override { return mixer_; }
  int32_t level_ = 70;

 private:
  bool mixer_;
};

class SoundOutput : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIODELAY", "10", 1);
  }
  std::string useDiskFile(const std::string& name) {
    const std::string path = SampleDir::get().path(name);
    setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
    return path;
  }
};

bool waitFor(const std::function<bool()>& condition, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    sleepMs(5);
  }
  return condition();
}

}  // namespace

TEST_F(SoundOutput, DiskFileHoldsExactlyThePcmDeliveredThenSilence) {
  const std::string file = useDiskFile("exact.raw");
  PatternSource source(20000);
  SDLSoundRender2 render(kMovieFormat, std::make_shared<FakeMasterVolume>(true));
  EXPECT_EQ(render.sampleRate(), 22050);
  EXPECT_EQ(render.channels(), 2);
  EXPECT_EQ(render.bitsPerSample(), 16);
  ASSERT_TRUE(render.start(&source));
  EXPECT_TRUE(render.playing());
  ASSERT_TRUE(waitFor([&] { return source.finished(); }, 3000));
  sleepMs(100);  // a few buffers of silence after the end
  render.close();
  EXPECT_FALSE(render.playing());
  EXPECT_EQ(source.reads(), source.beforeReads());

  // Each 4096-byte buffer holds one short read of 3000 bytes (the last one
  // shorter), the rest of it and every later buffer silent. SDL writes
  // silent buffers while the just opened device is still paused; how many
  // depends on the machine's load, so they are left out.
  const std::string written = readFile(file);
  EXPECT_EQ(written.size() % 4096, 0u) << "whole 1024-frame buffers";
  size_t lead = 0;
  while (lead + 4096 <= written.size() && written.compare(lead, 4096, std::string(4096, '\0')) == 0) lead += 4096;
  const std::string bytes = written.substr(lead);
  ASSERT_GE(bytes.size(), 7 * 4096u);
  std::string expected(bytes.size(), '\0');
  for (uint32_t delivered = 0, buffer = 0; delivered < 20000; ++buffer) {
    const uint32_t n = std::min(3000u, 20000 - delivered);
    for (uint32_t i = 0; i < n; ++i) expected[buffer * 4096 + i] = static_cast<char>(PatternSource::byteAt(delivered + i));
    delivered += n;
  }
  EXPECT_TRUE(bytes == expected);
}

TEST_F(SoundOutput, SameFormatSwapsTheSourceAndAnotherFormatReopens) {
  useDiskFile("switch.raw");
  SdlAudioOutput& output = SdlAudioOutput::instance();
  PatternSource first(1u << 30), second(1u << 30), third(1u << 30);
  SDLSoundRender2 movie(kMovieFormat, std::make_shared<FakeMasterVolume>(true));
  SDLSoundRender2 otherMovie(kMovieFormat, std::make_shared<FakeMasterVolume>(true));
  SDLSoundRender2 sdlObject(kSdlObjectFormat, std::make_shared<FakeMasterVolume>(true));

  ASSERT_TRUE(movie.start(&first));
  const int64_t opens = output.openCount();
  ASSERT_TRUE(waitFor([&] { return first.reads() > 2; }, 2000));

  ASSERT_TRUE(otherMovie.start(&second));
  EXPECT_EQ(output.openCount(), opens) << "same format: the device stays open";
  ASSERT_TRUE(waitFor([&] { return second.reads() > 2; }, 2000));
  const int firstReads = first.reads();
  sleepMs(100);
  EXPECT_EQ(first.reads(), firstReads) << "the first source is no longer pulled";

  ASSERT_TRUE(sdlObject.start(&third));
  EXPECT_EQ(output.openCount(), opens + 1) << "another format reopens the device";
  ASSERT_TRUE(waitFor([&] { return third.reads() > 2; }, 2000));

  // A paused device is not playing; starting the same format then reopens.
  sdlObject.pause();
  EXPECT_FALSE(sdlObject.playing());
  sdlObject.resume();
  EXPECT_TRUE(sdlObject.playing());
  sdlObject.close();
  EXPECT_FALSE(movie.playing());
}

TEST_F(SoundOutput, VolumeIsClampedAndFailsWithoutAMixer) {
  auto mixer = std::make_shared<FakeMasterVolume>(true);
  SDLSoundRender2 render(kMovieFormat, mixer);
  struct Case {
    float asked;
    int32_t set;
  };
  for (const Case& c : {Case{150, 100}, Case{-5, 0}, Case{40, 40}, Case{35.9f, 35}, Case{100, 100}, Case{0, 0}}) {
    EXPECT_EQ(render.setVolume(c.asked).code, 0) << c.asked;
    EXPECT_EQ(mixer->level_, c.set) << c.asked;
    EXPECT_EQ(render.volume(), static_cast<float>(c.set));
  }

  SDLSoundRender2 noMixer(kMovieFormat, std::make_shared<FakeMasterVolume>(false));
  const System::Runtime::IError failed = noMixer.setVolume(50);
  EXPECT_EQ(failed.code, -1);
  EXPECT_EQ(noMixer.volume(), 0.0f);
}

TEST_F(SoundOutput, SystemVolumeWithoutASoundServerReadsZeroAndSetsNothing) {
  setenv("PULSE_SERVER", ("unix:" + SampleDir::get().path("no-such-server")).c_str(), 1);
  System::Media::PulseMasterVolume system;
  EXPECT_EQ(system.volume(), 0);
  EXPECT_FALSE(system.setVolume(40));
  SDLSoundRender2 render(kMovieFormat);
  EXPECT_EQ(render.setVolume(40).code, -1);
  unsetenv("PULSE_SERVER");
}

TEST_F(SoundOutput, PlayerSoundReachesTheDeviceAtItsFormat) {
  const std::string file = useDiskFile("player.raw");
  unsetenv("SDL_DISKAUDIODELAY");  // a real-time device, so the decoder keeps up
  Sample tone;
  tone.video = false;
  tone.seconds = 1;
  tone.container = "m4a";
  const std::string media = SampleDir::get().make("tone1.m4a", tone);
  SDLSoundRender2 render(kMovieFormat, std::make_shared<FakeMasterVolume>(true));
  RecordingStatus status;
  {
    System::Media::MoviePlayer player(nullptr, &render, &status);
    ASSERT_TRUE(player.open(media));
    ASSERT_TRUE(status.waitForEnd(30000));
  }
  // A loaded machine's decoder can fall behind the device, which then
  // writes silence between stretches of the tone: only the sound counts.
  const std::string bytes = readFile(file);
  std::vector<int16_t> pcm(bytes.size() / 2);
  std::memcpy(pcm.data(), bytes.data(), pcm.size() * 2);
  EXPECT_NEAR(soundedFrames(pcm, 2) / 22050.0, 1.0, 0.06);
  EXPECT_NEAR(toneFrequency(pcm, 2, 22050), 440.0, 2.0);
}

// SDL's disk driver writing each 1024-frame buffer 58 ms apart plays 46 ms
// of sound in 58: a device slower than the wall clock. The pictures must
// follow the sound the device takes (the file's growth, read as it
// happens), not the wall clock: each second's first picture shows with that
// second's beep.
TEST_F(SoundOutput, PicturesFollowASlowDevice) {
  const std::string file = useDiskFile("slow.raw");
  setenv("SDL_DISKAUDIODELAY", "58", 1);
  Sample s;
  s.seconds = 4;
  s.beeps = true;
  const std::string media = SampleDir::get().make("beeps.mp4", s);
  SDLSoundRender2 render(kMovieFormat, std::make_shared<FakeMasterVolume>(true));
  RecordingPictureSink pictures;
  RecordingStatus status;
  std::vector<std::pair<std::chrono::steady_clock::time_point, uintmax_t>> growth;  // (when, file size)
  testing::internal::CaptureStdout();
  {
    System::Media::MoviePlayer player(&pictures, &render, &status);
    ASSERT_TRUE(player.open(media));
    while (!status.waitForEnd(2)) {
      std::error_code error;
      const uintmax_t size = std::filesystem::file_size(file, error);
      if (!error && (growth.empty() || growth.back().second != size))
        growth.emplace_back(std::chrono::steady_clock::now(), size);
      ASSERT_LT(growth.size(), 10000u);
    }
  }
  testing::internal::GetCapturedStdout();
  setenv("SDL_DISKAUDIODELAY", "10", 1);
  EXPECT_EQ(pictures.indices(), std::vector<int>([] {
              std::vector<int> all(100);
              for (int i = 0; i < 100; ++i) all[i] = i;
              return all;
            }()));

  // Beep onsets in the file, in order, and when each was played: its
  // 1024-frame buffer started to play when it was written. The file grows
  // by the C library's buffer (two device buffers); each device buffer in a
  // step was written one device period after the one before.
  const std::string bytes = readFile(file);
  std::vector<uintmax_t> onsets;
  int quiet = 22050;
  for (size_t i = 0; i + 1 < bytes.size() / 4; ++i) {
    int16_t left;
    std::memcpy(&left, bytes.data() + i * 4, 2);
    const bool loud = std::abs(left) > 2000;
    if (loud && quiet > 22050 / 2) onsets.push_back(i * 4);  // half a second of quiet before a beep
    quiet = loud ? 0 : quiet + 1;
  }
  ASSERT_EQ(onsets.size(), 4u);
  constexpr uintmax_t kBufferBytes = 1024 * 4;
  const auto shown = pictures.firstShown();
  // Bounds wide enough for a loaded machine under a sanitizer; a player
  // that does not follow the sound is off by hundreds of milliseconds here.
  double sum = 0;
  for (int second = 1; second < 4; ++second) {
    const uintmax_t at = onsets[second];
    size_t g = 1;
    while (g < growth.size() && growth[g].second <= at) ++g;
    ASSERT_LT(g, growth.size()) << "second " << second;
    const int64_t stepBuffers =
        std::max<int64_t>(static_cast<int64_t>((growth[g].second - growth[g - 1].second) / kBufferBytes), 1);
    const int64_t buffer = static_cast<int64_t>((at - growth[g - 1].second) / kBufferBytes);
    const auto period = (growth[g].first - growth[g - 1].first) / stepBuffers;
    const auto written = growth[g].first - period * std::max<int64_t>(stepBuffers - 1 - buffer, 0);
    const double intoBuffer = static_cast<double>((at - growth[g - 1].second) % kBufferBytes) / 4 / 22050;
    const auto heard = written + std::chrono::microseconds(static_cast<int64_t>(intoBuffer * 1e6));
    const double offsetMs = std::chrono::duration<double, std::milli>(shown.at(second * 25) - heard).count();
    EXPECT_LT(std::abs(offsetMs), 150) << "second " << second;
    sum += offsetMs;
  }
  EXPECT_LT(std::abs(sum / 3), 75) << "mean picture-minus-sound offset (ms)";
}

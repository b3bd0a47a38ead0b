#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <cstring>
#include <random>
#include <thread>

#include "MediaSamples.h"
#include "System.Media/MoviePlayer.h"

using System::Media::MoviePlayer;
using namespace media_test;

namespace {

using Clock = std::chrono::steady_clock;

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::string clip320() { return SampleDir::get().make("clip320.mp4", Sample{}); }

// 854 is a width whose decoded rows FFmpeg pads.
std::string wideClip() {
  Sample s;
  s.width = 854;
  s.height = 480;
  s.seconds = 1;
  return SampleDir::get().make("clip854.mp4", s);
}

std::string clip(const std::string& name, double seconds) {
  Sample s;
  s.seconds = seconds;
  return SampleDir::get().make(name, s);
}

std::vector<int> upTo(int count) {
  std::vector<int> v;
  for (int i = 0; i < count; ++i) v.push_back(i);
  return v;
}

double secondsOf(const std::vector<int16_t>& samples, int rate) { return samples.size() / 2.0 / rate; }

// A player with a recording picture sink, a real-time sound sink and a
// recording status listener (the player is destroyed first).
struct Playback {
  RecordingPictureSink pictures;
  RealTimeSoundSink sound;
  RecordingStatus status;
  MoviePlayer player{&pictures, &sound, &status};
};

// How long a test waits for what must come before it gives up: a bound
// only, wide because a sanitizer build on a loaded 2-core machine has taken
// 6 s to play a 1 s clip.
constexpr int kMostWaitMs = 30000;

bool waitFor(const std::function<bool()>& condition, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (Clock::now() < deadline) {
    if (condition()) return true;
    sleepMs(10);
  }
  return condition();
}

}  // namespace

TEST(MoviePlayer, PlaysEveryFrameInOrderWithTheToneAndEndsWithStatusZero) {
  const std::string file = clip320();
  RecordingPictureSink pictures;
  RealTimeSoundSink sound;
  RecordingStatus status;
  testing::internal::CaptureStdout();
  {
    MoviePlayer player(&pictures, &sound, &status);
    EXPECT_EQ(player.duration(), 0);
    ASSERT_TRUE(player.open(file));
    EXPECT_EQ(player.state(), MoviePlayer::Playing);
    EXPECT_EQ(player.duration(), 2000);
    ASSERT_TRUE(status.waitForEnd(kMostWaitMs));
    ASSERT_TRUE(waitFor([&] { return player.state() == MoviePlayer::Stopped; }, kMostWaitMs));
    EXPECT_EQ(player.position(), 0);
    EXPECT_FALSE(player.endOfInput());
  }
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("video thread is end\n"), std::string::npos) << out;
  EXPECT_NE(out.find("audio / video / source thread is end\n"), std::string::npos) << out;

  EXPECT_EQ(pictures.indices(), upTo(50));
  EXPECT_EQ(pictures.sheared(), 0);
  EXPECT_EQ(pictures.stops(), 1);

  const std::vector<int16_t> pcm = sound.samples();
  EXPECT_NEAR(secondsOf(pcm, 22050), 2.0, 0.06);
  EXPECT_NEAR(toneFrequency(pcm, 2, 22050), 440.0, 2.0);

  // Playing with a climbing position before every buffer, then (0, 0) last.
  const std::vector<StatusCall> calls = status.calls();
  ASSERT_GT(calls.size(), 20u);
  int64_t previous = -1;
  for (size_t i = 0; i + 1 < calls.size(); ++i) {
    EXPECT_EQ(calls[i].state, MoviePlayer::Playing);
    EXPECT_GE(calls[i].position, previous);
    previous = calls[i].position;
  }
  EXPECT_GT(previous, 1800);
  EXPECT_EQ(calls.back().state, 0);
  EXPECT_EQ(calls.back().position, 0);
}

// 854 is a width whose decoded rows FFmpeg pads: the sink must still get
// packed rows.
TEST(MoviePlayer, WideClipArrivesUnsheared) {
  const std::string file = wideClip();
  Playback playback;
  auto& [pictures, sound, status, player] = playback;
  ASSERT_TRUE(player.open(file));
  ASSERT_TRUE(status.waitForEnd(kMostWaitMs));
  EXPECT_EQ(pictures.indices(), upTo(25));
  EXPECT_EQ(pictures.sheared(), 0);
  EXPECT_EQ(pictures.size_mismatches(), 0);
}

namespace {

// Draws every picture also as a surface asks for it (straight from the
// decoded picture, at a box's size) and checks each drawing against the
// picture converted at full size.
class DrawingAtBoxSizes : public RecordingPictureSink {
 public:
  System::Runtime::IError renderFrame(const System::Media::PictureFrame& frame) override {
    check(frame);
    return RecordingPictureSink::renderFrame(frame);
  }
  std::vector<std::string> faults() {
    std::lock_guard<std::mutex> hold(lock_);
    return faults_;
  }
  int checked() {
    std::lock_guard<std::mutex> hold(lock_);
    return checked_;
  }

 private:
  void fault(const std::string& what) {
    std::lock_guard<std::mutex> hold(lock_);
    if (faults_.size() < 10) faults_.push_back(what);
  }
  // The frame index of a drawing width x height of the sample, from its
  // bars at the same place scaled (-1: a bar neither dark nor light).
  static int indexOf(const std::vector<uint8_t>& bgra, int width, int height, int fullWidth) {
    int index = 0;
    for (int bit = 0; bit < 8; ++bit) {
      const int x = (bit * 40 + 20) * width / fullWidth;
      const uint8_t green = bgra[(static_cast<size_t>(height / 2) * width + x) * 4 + 1];
      if (green > 170) index |= 1 << bit;
      else if (green > 70) return -1;
    }
    return index;
  }
  void check(const System::Media::PictureFrame& frame) {
    if (frame.source == nullptr) return fault("a picture came without its decoded source");
    const int w = frame.width, h = frame.height;
    // Drawn before anyone asked for the full-size conversion...
    std::vector<uint8_t> same(static_cast<size_t>(w) * 4 * h), half(static_cast<size_t>(w / 2) * 4 * (h / 2));
    if (!frame.source->drawBgra(same.data(), w, h)) return fault("not drawn at its own size");
    if (!frame.source->drawBgra(half.data(), w / 2, h / 2)) return fault("not drawn at half size");
    uint8_t one[4] = {0, 0, 0, 0};
    if (!frame.source->drawBgra(one, 1, 1)) return fault("not drawn into one pixel");
    if (frame.source->drawBgra(one, 0, 1) || frame.source->drawBgra(nullptr, 1, 1)) return fault("drawn into nothing");
    // ...then against it: the same bytes at its own size, the same index
    // from the half-size bars.
    const uint8_t* full = frame.pixels();
    if (full == nullptr) return fault("not converted at full size");
    if (std::memcmp(same.data(), full, same.size()) != 0) return fault("own-size drawing differs from the picture");
    const int index = frameIndexAt(frame, h / 2);
    if (indexOf(half, w / 2, h / 2, w) != index)
      return fault("half-size drawing shows " + std::to_string(indexOf(half, w / 2, h / 2, w)) + " for " +
                   std::to_string(index));
    std::lock_guard<std::mutex> hold(lock_);
    ++checked_;
  }

  std::mutex lock_;
  std::vector<std::string> faults_;
  int checked_ = 0;
};

}  // namespace

// A surface takes the decoded picture at its box's size in one pass. 854
// wide: FFmpeg pads the decoded rows, the drawing's rows stay packed.
TEST(MoviePlayer, PicturesDrawnAtABoxsSizeShowTheSamePicture) {
  const std::string file = wideClip();
  DrawingAtBoxSizes pictures;
  RealTimeSoundSink sound;
  RecordingStatus status;
  {
    MoviePlayer player(&pictures, &sound, &status);
    ASSERT_TRUE(player.open(file));
    ASSERT_TRUE(status.waitForEnd(kMostWaitMs));
  }
  EXPECT_EQ(pictures.faults(), std::vector<std::string>{});
  EXPECT_EQ(pictures.checked(), 25);
  EXPECT_EQ(pictures.indices(), upTo(25));
}

TEST(MoviePlayer, PausedSeekShowsTheTargetFrameAndReportsPlayingThenPaused) {
  const std::string file = clip("clip4s.mp4", 4);
  Playback playback;
  auto& [pictures, sound, status, player] = playback;
  ASSERT_TRUE(player.open(file));
  sleepMs(400);
  player.pause();
  EXPECT_EQ(player.state(), MoviePlayer::Paused);
  sleepMs(200);
  const int pausedAt = pictures.last();
  sleepMs(200);
  EXPECT_EQ(pictures.last(), pausedAt) << "a paused player shows the same picture";
  const size_t before = status.calls().size();

  player.seek(3000);
  EXPECT_EQ(player.state(), MoviePlayer::Paused);
  const std::vector<StatusCall> calls = status.calls();
  ASSERT_GE(calls.size(), before + 2);
  EXPECT_EQ(calls[calls.size() - 2].state, MoviePlayer::Playing);
  EXPECT_EQ(calls.back().state, MoviePlayer::Paused);

  EXPECT_TRUE(waitFor([&] { return pictures.last() == 75; }, kMostWaitMs)) << "showing " << pictures.last();
  sleepMs(200);
  EXPECT_EQ(pictures.last(), 75) << "still paused";
  EXPECT_EQ(player.state(), MoviePlayer::Paused);

  player.resume();
  EXPECT_TRUE(status.waitForEnd(kMostWaitMs));
  const std::vector<int> seen = pictures.indices();
  EXPECT_EQ(seen.back(), 99);
  EXPECT_EQ(pictures.sheared(), 0);
}

// A paused seek shows the first picture of its place and stays on it, also
// when it meets the video thread just after a picture was handed over (the
// thread is then taking the next one from the old place, which must not
// count as the new place's picture) and when a loaded machine stretches
// the seek's spell of playing (the threads must not play on in it).
TEST(MoviePlayer, PausedSeekRightAfterAPictureShowsExactlyTheNewPlace) {
  Sample s;
  s.width = 1280;  // a picture that takes the video thread a while to convert
  s.height = 720;
  s.seconds = 4;
  const std::string file = SampleDir::get().make("clip720p4s.mp4", s);
  Playback playback;
  auto& [pictures, sound, status, player] = playback;
  ASSERT_TRUE(player.open(file));
  for (int round = 0; round < 24; ++round) {
    const int target = 25 * (1 + round % 3);
    const size_t before = pictures.renders();
    player.resume();
    ASSERT_TRUE(pictures.waitForRenders(before, 5000)) << "round " << round;
    player.pause();
    player.seek(target * 40);
    ASSERT_TRUE(waitFor([&] { return pictures.last() == target; }, kMostWaitMs))
        << "round " << round << ": showing " << pictures.last() << " instead of " << target;
    sleepMs(100);
    ASSERT_EQ(pictures.last(), target) << "round " << round << ": a paused player stays on the picture";
  }
}

TEST(MoviePlayer, StopReturnsWithinTwoSecondsAndSendsNoFinalStatus) {
  const std::string file = clip("clip4s.mp4", 4);
  Playback playback;
  auto& [pictures, sound, status, player] = playback;
  ASSERT_TRUE(player.open(file));
  sleepMs(300);
  const auto started = Clock::now();
  EXPECT_TRUE(player.stop());
  EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(2000));
  EXPECT_EQ(player.state(), MoviePlayer::Stopped);
  EXPECT_EQ(pictures.stops(), 1) << "the video thread ended";
  const size_t renders = pictures.renders();
  sleepMs(200);
  EXPECT_EQ(pictures.renders(), renders);
  for (const StatusCall& call : status.calls()) EXPECT_NE(call.state, 0);

  // Stopped: stop answers at once; pause, resume and seek do nothing.
  const size_t calls = status.calls().size();
  EXPECT_TRUE(player.stop());
  player.pause();
  player.resume();
  player.seek(1000);
  EXPECT_EQ(player.state(), MoviePlayer::Stopped);
  EXPECT_EQ(status.calls().size(), calls);

  // The player plays again after a stop, as another playback: its first
  // picture has the same time as the first one's, and is a new picture.
  ASSERT_TRUE(player.open(file));
  EXPECT_TRUE(waitFor([&] { return pictures.renders() > renders; }, kMostWaitMs));
  const std::vector<uint64_t> playbacks = pictures.playbacks();
  ASSERT_EQ(playbacks.size(), 2u);
  EXPECT_NE(playbacks[0], playbacks[1]);
}

TEST(MoviePlayer, OpenWhilePlayingKeepsThePlayback) {
  const std::string file = clip320();
  const std::string other = clip("clip4s.mp4", 4);
  Playback playback;
  auto& [pictures, sound, status, player] = playback;
  ASSERT_TRUE(player.open(file));
  EXPECT_TRUE(player.open(other));
  EXPECT_EQ(player.duration(), 2000);
  ASSERT_TRUE(status.waitForEnd(kMostWaitMs));
  EXPECT_EQ(sound.starts(), 1);
  EXPECT_EQ(pictures.indices(), upTo(50));
}

TEST(MoviePlayer, SourcesThatCannotPlayFailToOpen) {
  Sample videoOnly;
  videoOnly.audio = false;
  videoOnly.seconds = 1;
  const std::string file = SampleDir::get().make("video-only.mp4", videoOnly);
  const std::string notMedia = SampleDir::get().path("not-media.mp4");
  { std::ofstream(notMedia) << "this is not a media file at all"; }
  RecordingPictureSink pictures;
  RealTimeSoundSink sound;
  MoviePlayer player(&pictures, &sound, nullptr);
  for (const std::string& source : {file, notMedia, SampleDir::get().path("missing.mp4")}) {
    EXPECT_FALSE(player.open(source)) << source;
    EXPECT_EQ(player.state(), MoviePlayer::Stopped);
  }
  const uint8_t byte = 0;
  EXPECT_FALSE(player.open(nullptr, 10));
  EXPECT_FALSE(player.open(&byte, 0));
  EXPECT_EQ(sound.starts(), 0);
  EXPECT_EQ(pictures.renders(), 0u);
}

TEST(MoviePlayer, AddressThatNeverAnswersFailsAfterFiveSeconds) {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  socklen_t length = sizeof address;
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/lesson.mp4";

  RealTimeSoundSink sound;
  MoviePlayer player(nullptr, &sound, nullptr);
  const auto started = Clock::now();
  EXPECT_FALSE(player.open(url));
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  EXPECT_GT(seconds, 4.5);
  EXPECT_LT(seconds, 8.0);
  EXPECT_EQ(player.state(), MoviePlayer::Stopped);
  close(listener);
}

TEST(MoviePlayer, MemorySourcePlaysFromItsOwnCopy) {
  std::string bytes = readFile(clip320());
  ASSERT_FALSE(bytes.empty());
  Playback playback;
  auto& [pictures, sound, status, player] = playback;
  ASSERT_TRUE(player.open(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size())));
  std::fill(bytes.begin(), bytes.end(), '\0');  // the player holds its own copy
  bytes.clear();
  bytes.shrink_to_fit();
  ASSERT_TRUE(status.waitForEnd(kMostWaitMs));
  EXPECT_EQ(pictures.indices(), upTo(50));
  EXPECT_NEAR(toneFrequency(sound.samples(), 2, 22050), 440.0, 2.0);

  // A second memory playback after the first reuses nothing freed.
  std::string again = readFile(clip320());
  ASSERT_TRUE(player.open(reinterpret_cast<const uint8_t*>(again.data()), static_cast<uint32_t>(again.size())));
  sleepMs(300);
  EXPECT_TRUE(player.stop());
}

TEST(MoviePlayer, ScrambledLessonShowsTheOriginalOnlyWithTheFlag) {
  const std::string lesson = SampleDir::get().lesson("lesson320.mp4", clip320());
  {
    Playback playback;
    auto& [pictures, sound, status, player] = playback;
    player.setEncrypted(true);
    ASSERT_TRUE(player.open(lesson));
    ASSERT_TRUE(status.waitForEnd(kMostWaitMs));
    EXPECT_EQ(pictures.indices(), upTo(50));
    EXPECT_NEAR(toneFrequency(sound.samples(), 2, 22050), 440.0, 2.0);
  }
  {
    RecordingPictureSink pictures;
    RealTimeSoundSink sound;
    MoviePlayer player(&pictures, &sound, nullptr);
    if (player.open(lesson)) {
      waitFor([&] { return player.state() == MoviePlayer::Stopped; }, kMostWaitMs);
      EXPECT_NE(pictures.indices(), upTo(50));
    }
  }
}

TEST(MoviePlayer, AudioOnlyFilePlaysToItsEnd) {
  Sample tone;
  tone.video = false;
  tone.toneHz = 880;
  tone.seconds = 1;
  tone.container = "m4a";
  const std::string file = SampleDir::get().make("tone.m4a", tone);
  RealTimeSoundSink sound;
  RecordingStatus status;
  RecordingPictureSink pictures;
  MoviePlayer player(&pictures, &sound, &status);
  ASSERT_TRUE(player.open(file));
  ASSERT_TRUE(status.waitForEnd(kMostWaitMs));
  EXPECT_EQ(pictures.renders(), 0u);
  EXPECT_EQ(pictures.stops(), 0) << "no video thread ran";
  EXPECT_NEAR(secondsOf(sound.samples(), 22050), 1.0, 0.06);
  EXPECT_NEAR(toneFrequency(sound.samples(), 2, 22050), 880.0, 3.0);
}

// A sound output that never pulls must not make the player decode a whole
// file into memory.
TEST(MoviePlayer, AudioQueueStaysBoundedWhenTheOutputDoesNotDrain) {
  Sample tone;
  tone.video = false;
  tone.seconds = 30;
  tone.container = "m4a";
  const std::string file = SampleDir::get().make("tone30.m4a", tone);
  RealTimeSoundSink silent(22050, 2, false, /*pulls=*/false);
  MoviePlayer player(nullptr, &silent, nullptr);
  ASSERT_TRUE(player.open(file));
  sleepMs(1500);
  EXPECT_LE(player.audioSamplesWaiting(), 4 * 44100);
  EXPECT_GT(player.audioSamplesWaiting(), 0);
  EXPECT_TRUE(player.stop());
}

TEST(MoviePlayer, FailedSoundStartStillPlaysThePicture) {
  const std::string video = clip320();
  RealTimeSoundSink dead(22050, 2, /*startFails=*/true);
  RecordingPictureSink pictures;
  RecordingStatus status;
  MoviePlayer player(&pictures, &dead, &status);
  testing::internal::CaptureStdout();
  const auto started = Clock::now();
  ASSERT_TRUE(player.open(video));
  ASSERT_TRUE(status.waitForEnd(kMostWaitMs));
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("ptr_sound_render_->Start failed\n"), std::string::npos) << out;
  EXPECT_EQ(pictures.indices(), upTo(50));
  // Paced by the frame interval: never faster than the clip (a loaded
  // sanitizer build may be slower).
  EXPECT_GT(seconds, 1.85);
  EXPECT_LT(seconds, 8.0);
  EXPECT_EQ(player.audioSamplesWaiting(), 0);
}

// Owners may drive one player from several threads; the sanitizers check
// that nothing races and that destruction joins everything.
TEST(MoviePlayer, SurvivesConcurrentControlFromSeveralThreads) {
  const std::string file = clip("clip4s.mp4", 4);
  RecordingPictureSink pictures;
  RealTimeSoundSink sound;
  RecordingStatus status;
  auto player = std::make_unique<MoviePlayer>(&pictures, &sound, &status);
  std::atomic<bool> done{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 random(static_cast<unsigned>(t + 1));
      while (!done) {
        switch (random() % 6) {
          case 0: player->open(file); break;
          case 1: player->pause(); break;
          case 2: player->resume(); break;
          case 3: player->seek(static_cast<int32_t>(random() % 4000)); break;
          case 4: if (random() % 4 == 0) player->stop(); break;
          default: player->state(); player->position(); player->videoFramesWaiting(); player->duration(); break;
        }
        sleepMs(static_cast<int>(random() % 60));
      }
    });
  }
  sleepMs(3000);
  done = true;
  for (std::thread& thread : threads) thread.join();
  player.reset();
  EXPECT_EQ(pictures.sheared(), 0);
}

// The pictures follow the sound the listener hears, whatever the device
// does in time: each second's first picture must appear with that second's
// beep. A player pacing pictures by the wall clock alone shows them a
// device buffer early at best, and drifts away without bound from a device
// that starts late, stalls or runs slow.
struct SyncCase {
  const char* name;
  DeviceTiming timing;
};

void PrintTo(const SyncCase& c, std::ostream* out) { *out << c.name; }

class PictureFollowsTheHeardSound : public testing::TestWithParam<SyncCase> {};

TEST_P(PictureFollowsTheHeardSound, EachSecondsFirstPictureShowsWithItsBeep) {
  Sample s;
  s.seconds = 4;
  s.beeps = true;
  const std::string file = SampleDir::get().make("beeps.mp4", s);
  RecordingPictureSink pictures;
  RealTimeSoundSink sound;
  sound.setTiming(GetParam().timing);
  RecordingStatus status;
  testing::internal::CaptureStdout();
  {
    MoviePlayer player(&pictures, &sound, &status);
    ASSERT_TRUE(player.open(file));
    ASSERT_TRUE(status.waitForEnd(kMostWaitMs));
  }
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(pictures.indices(), upTo(100));  // none dropped to catch up

  const auto shown = pictures.firstShown();
  const auto heard = sound.beepsHeard();
  // Second 0 is left out: the first picture is shown before the sound starts.
  // Bounds wide enough for a loaded machine under a sanitizer; a player
  // that does not follow the sound is off by hundreds of milliseconds here.
  double sum = 0;
  for (int second = 1; second < 4; ++second) {
    ASSERT_TRUE(shown.count(second * 25) && heard.count(second)) << "second " << second;
    const double offsetMs =
        std::chrono::duration<double, std::milli>(shown.at(second * 25) - heard.at(second)).count();
    EXPECT_LT(std::abs(offsetMs), 150) << "second " << second;
    sum += offsetMs;
  }
  EXPECT_LT(std::abs(sum / 3), 75) << "mean picture-minus-sound offset (ms)";
}

INSTANTIATE_TEST_SUITE_P(
    MoviePlayer, PictureFollowsTheHeardSound,
    testing::Values(SyncCase{"PromptDevice", {}}, SyncCase{"DeviceHolding8192Frames", {8192, 0, -1, 0, 1.0}},
                    SyncCase{"DeviceStarting400msLate", {0, 400, -1, 0, 1.0}},
                    SyncCase{"DeviceStalling300ms", {1024, 0, 1500, 300, 1.0}},
                    SyncCase{"DeviceAtFourFifthsPace", {1024, 0, -1, 0, 0.8}}),
    [](const testing::TestParamInfo<SyncCase>& info) { return std::string(info.param.name); });

// Files whose pictures are few for their length (low frame rates, long
// stills): the device must still get every second of sound, in order, and
// the playback must last as long as the file. A player that bounds decoded
// sound by the number of pictures waiting throws sound away here, and its
// clock and pictures jump with it.
struct SparsePictureCase {
  const char* name;
  int fps;
  double seconds;
  double stillFrom;
  double stillTo;
};

void PrintTo(const SparsePictureCase& c, std::ostream* out) { *out << c.name; }

class SparsePictures : public testing::TestWithParam<SparsePictureCase> {};

TEST_P(SparsePictures, DeviceHearsEverySecondInOrderAndPlaybackLastsTheFile) {
  const SparsePictureCase& c = GetParam();
  Sample s;
  s.fps = c.fps;
  s.seconds = c.seconds;
  s.stillFrom = c.stillFrom;
  s.stillTo = c.stillTo;
  s.secondTones = true;
  const std::string file = SampleDir::get().make(std::string(c.name) + ".mp4", s);
  std::vector<int> expectedPictures;
  for (int i = 0; i < c.fps * c.seconds; ++i)
    if (!(i >= c.stillFrom * c.fps && i < c.stillTo * c.fps)) expectedPictures.push_back(i % 256);  // 8 bars

  Playback playback;
  auto& [pictures, sound, status, player] = playback;
  testing::internal::CaptureStdout();
  const auto started = Clock::now();
  ASSERT_TRUE(player.open(file));
  ASSERT_TRUE(status.waitForEnd(static_cast<int>(c.seconds * 1000) + 20000));
  const double lasted = std::chrono::duration<double>(Clock::now() - started).count();
  testing::internal::GetCapturedStdout();

  EXPECT_GT(lasted, c.seconds - 0.3) << "ended before the file did";
  const std::vector<int16_t> pcm = sound.samples();
  EXPECT_NEAR(secondsOf(pcm, 22050), c.seconds, 0.1);
  // The middle of each second (edges blur where the tone changes).
  for (int second = 0; second < static_cast<int>(c.seconds); ++second) {
    const size_t from = static_cast<size_t>((second + 0.15) * 22050) * 2;
    const size_t to = static_cast<size_t>((second + 0.85) * 22050) * 2;
    if (to > pcm.size()) {
      ADD_FAILURE() << "no sound for second " << second;
      break;
    }
    const std::vector<int16_t> part(pcm.begin() + from, pcm.begin() + to);
    EXPECT_NEAR(toneFrequency(part, 2, 22050), secondTone(second), 4.0) << "second " << second;
  }
  EXPECT_EQ(pictures.indices(), expectedPictures);

  // The heard position climbs steadily: no jump over lost sound.
  int64_t previous = 0;
  for (const StatusCall& call : status.calls()) {
    if (call.state != MoviePlayer::Playing) continue;
    EXPECT_GE(call.position, previous);
    EXPECT_LT(call.position - previous, 500) << "position jumped from " << previous;
    previous = call.position;
  }
  EXPECT_GT(previous, (c.seconds - 0.5) * 1000);
}

INSTANTIATE_TEST_SUITE_P(MoviePlayer, SparsePictures,
                         testing::Values(SparsePictureCase{"OneFps", 1, 10, -1, -1},
                                         SparsePictureCase{"FiveFps", 5, 8, -1, -1},
                                         SparsePictureCase{"TenFps", 10, 8, -1, -1},
                                         SparsePictureCase{"SixSecondStillAt25Fps", 25, 12, 3, 9}),
                         [](const testing::TestParamInfo<SparsePictureCase>& info) {
                           return std::string(info.param.name);
                         });

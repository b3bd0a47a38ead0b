// Without a sound device: every user of it (games, word sounds, effect
// sounds, the background loop) shares one back-off, and what ALSA says
// about the missing device reaches the client's log once instead of
// stderr. The machine's own ALSA is asked for a card that does not exist,
// which it answers as a machine without sound cards does.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../runtime/TestScriptThread.h"
#include "MediaSamples.h"
#include "System.Media/IMasterVolume.h"
#include "System.Media/SDL/SDLSoundRender2.h"
#include "System.Media/SDL/SdlAudioDevice.h"
#include "System.Media/SDL/SoundDeviceBackoff.h"
#include "sdl-audio/SdlObject.h"

using engine::value;
using System::Media::SDL::SoundDeviceBackoff;
using namespace media_test;
using namespace std::chrono_literals;

namespace {

size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The pauses after one failure after another, then a success and a
// failure again: each pause holds to its last millisecond and no longer.
TEST(SoundDeviceBackoff, PausesDoubleFromOneSecondToAMinuteUntilTheDeviceOpens) {
  SoundDeviceBackoff backoff;
  auto now = SoundDeviceBackoff::Clock::now();
  EXPECT_TRUE(backoff.mayTry(now));
  struct Step {
    std::chrono::milliseconds pause;
    bool firstOfPeriod;
    bool succeedBefore;
  } steps[] = {{1000ms, true, false},  {2000ms, false, false}, {4000ms, false, false}, {8000ms, false, false},
               {16000ms, false, false}, {32000ms, false, false}, {60000ms, false, false}, {60000ms, false, false},
               {1000ms, true, true},    {2000ms, false, false}};
  for (const Step& step : steps) {
    if (step.succeedBefore) {
      backoff.succeeded();
      EXPECT_TRUE(backoff.mayTry(now));
    }
    EXPECT_EQ(backoff.failed(now), step.firstOfPeriod) << step.pause.count();
    EXPECT_FALSE(backoff.mayTry(now + step.pause - 1ms)) << step.pause.count();
    EXPECT_EQ(backoff.waitLeft(now), step.pause);
    EXPECT_TRUE(backoff.mayTry(now + step.pause)) << step.pause.count();
    now += step.pause;
  }
}

class FixedVolume : public System::Media::IMasterVolume {
 public:
  int32_t volume() override { return 50; }
  bool setVolume(int32_t) override { return true; }
  bool setMute(bool) override { return true; }
};

// What the process writes to stderr while it lives: ALSA writes there
// from inside the library.
class StderrCapture {
 public:
  explicit StderrCapture(const std::string& path) : path_(path) {
    std::fflush(stderr);
    saved_ = dup(2);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    dup2(fd, 2);
    close(fd);
  }
  ~StderrCapture() { restore(); }
  std::string restore() {
    if (saved_ >= 0) {
      std::fflush(stderr);
      dup2(saved_, 2);
      close(saved_);
      saved_ = -1;
    }
    std::ifstream in(path_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  std::string path_;
  int saved_ = -1;
};

// Each user of the device in turn, again and again for 2.5 s (20 rounds at
// least): the device is asked at most once a pause, nothing of ALSA
// reaches stderr, and its lines come once, in the report of the first
// failure, which the first failing call of the script object carries to
// the page.
TEST(SoundDevice, UsersOpeningItAgainAndAgainWithoutADeviceShareOneBackoffAndTellALSAsWordsOnce) {
  setenv("SDL_AUDIODRIVER", "alsa", 1);
  setenv("ALSA_CARD", "NoSuchSoundCard", 1);
  Sample tone;
  tone.video = false;
  tone.seconds = 1;
  tone.container = "m4a";
  const std::string wordSound = readFile(SampleDir::get().make("word.m4a", tone));
  const std::string wav = wavClip(3200);

  auto script = TestScriptThread::start();
  value object = script->run([] { return SDL::create(nullptr); });
  SDL& sdl = *static_cast<SDL*>(object.get_asset());
  System::Media::SDL::SDLSoundRender2 game(System::Media::PcmFormat{44100, 16, 2}, std::make_shared<FixedVolume>());

  std::vector<std::string> errors;  // what the script object's failures carried
  auto call = [&](engine::value (SDL::*method)(engine::value), const std::string& data) {
    return script->run([&] {
      value options = value::make_map();
      options.set_item("data", value::make_bytes(data.data(), data.size()));
      options.set_item("error", value::make_function([&](const engine::value_array& args) {
                         errors.push_back(args.at(0).str());
                         return value();
                       }));
      (sdl.*method)(options);
      return 0;
    });
  };
  struct User {
    const char* name;
    std::function<void()> open;
  } users[] = {
      {"a game", [&] { EXPECT_FALSE(game.start(nullptr)); }},
      {"a word sound", [&] { call(&SDL::playAudio, wordSound); }},
      {"an effect sound", [&] { call(&SDL::playAudio, wav); }},
      {"the background loop", [&] { call(&SDL::mixPlayAudio, wav); }},
  };

  StderrCapture captured(SampleDir::get().path("sound-device-stderr.txt"));
  int rounds = 0;
  const auto start = std::chrono::steady_clock::now();
  for (; rounds < 20 || std::chrono::steady_clock::now() - start < 2500ms; ++rounds) {
    for (User& user : users) user.open();
    std::this_thread::sleep_for(10ms);  // pupils' pace: a sound every few ms
  }
  const auto took = std::chrono::steady_clock::now() - start;
  // The device may have been asked at the start and after each pause that
  // fitted in: at 0 s, 1 s, 3 s, 7 s, ... (a slow machine runs longer).
  int64_t allowed = 1;
  for (auto at = System::Runtime::kFirstRetryPause, pause = at * 2; at <= took; at += pause, pause *= 2) ++allowed;
  script->run([&] {
    sdl.stopPlay(value::make_map());
    return 0;
  });
  const int64_t openings = System::Media::SDL::soundDeviceOpenings();
  const std::string stderrText = captured.restore();
  script->run([&] {
    object = value();
    return 0;
  });
  script->stop();

  std::string reported;
  for (const std::string& e : errors) reported += e;
  std::printf("%d rounds of %zu users in %lld ms: the device asked %lld times (at most %lld); %zu ALSA lines on "
              "stderr, %zu in the report\n",
              rounds, std::size(users),
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()),
              static_cast<long long>(openings), static_cast<long long>(allowed), count(stderrText, "ALSA lib"),
              count(reported, "ALSA lib"));
  EXPECT_GE(openings, 1);
  EXPECT_LE(openings, allowed);
  EXPECT_EQ(count(stderrText, "ALSA lib"), 0u) << stderrText.substr(0, 2000);
  // one opening's worth of ALSA's lines, in one report
  EXPECT_EQ(count(reported, "cannot open the sound device"), 1u) << reported;
  EXPECT_GE(count(reported, "ALSA lib"), 1u) << reported;
  EXPECT_EQ(count(reported, "cannot find card 'NoSuchSoundCard'"), 1u) << reported;
  EXPECT_GE(errors.size(), 40u);  // the effect sound's and the loop's, every round
}

}  // namespace

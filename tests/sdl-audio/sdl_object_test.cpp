// The SDL script object's methods and events against a stand-in script
// thread, on SDL's disk driver.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "../runtime/TestScriptThread.h"
#include "MediaSamples.h"
#include "sdl-audio/AudioQueuePlayer.h"
#include "sdl-audio/SdlObject.h"

using engine::value;
using namespace media_test;

namespace {

// Blocks only the calling test thread; capture and playback on the script object keep running
// during the pause.
void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Records every "success" or "error" callback that the options from optionsFor receive, in firing
// order, so tests can check which events came and what they carried.
struct Seen {
  std::vector<std::pair<std::string, value>> calls;  // event, first argument
  // Each callback's second argument read as an int; 99 is get_int's fallback, so it marks a second
  // argument that was not an int.
  std::vector<int> codes;
};

// Builds the options map the SDL methods take: "success" and "error" functions that log into seen,
// plus "data" only when one is given. The callbacks hold seen by reference, so seen must outlive
// any callback that can still fire.
value optionsFor(Seen& seen, value data = value()) {
  value o = value::make_map();
  for (const char* e : {"success", "error"})
    o.set_item(e, value::make_function([&seen, e](const engine::value_array& args) {
                 seen.calls.emplace_back(e, args.at(0));
                 seen.codes.push_back(args.at(1).get_int(99));
                 return value();
               }));
  // With the default undefined argument the map has no "data" key at all, which lets a test reach
  // the "data require byte type." path.
  if (!data.is_undefined()) o.set_item("data", data);
  return o;
}

// Returns the exception text, or "no error" when nothing was thrown, so a missing throw shows up
// as a plain mismatch in EXPECT_EQ.
std::string thrown(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no error";
}

// Keeps the string's full size, so embedded NULs and non-text bytes reach the script as bytes.
value bytesOf(const std::string& s) { return value::make_bytes(s.data(), s.size()); }

class SdlObject : public testing::Test {
 protected:
  // Runs once before the suite: SDL's disk driver reads capture from SDL_DISKAUDIOFILEIN and
  // writes output to SDL_DISKAUDIOFILE, so no sound card is used, and PULSE_SERVER points at a
  // socket path in the sample directory, on which the volume test's expected failure depends.
  static void SetUpTestSuite() {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("PULSE_SERVER", ("unix:" + SampleDir::get().path("no-sound-server")).c_str(), 1);
    const std::string tone = SampleDir::get().path("capture-in.raw");
    // Produces 2 s of a 1000 Hz sine at 48000 Hz, two channels, raw signed 16-bit little-endian;
    // this file is the capture input.
    run("ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=1000:sample_rate=48000:duration=2 -ac 2 -f s16le \"" +
        tone + "\"");
    setenv("SDL_DISKAUDIOFILEIN", tone.c_str(), 1);
    setenv("SDL_DISKAUDIOFILE", SampleDir::get().path("sdl-object-out.raw").c_str(), 1);
  }
  // Every test gets a new script thread and a new SDL object; SDL::create is called on that
  // thread.
  void SetUp() override {
    script_ = TestScriptThread::start();
    object_ = script_->run([] { return SDL::create(nullptr); });
  }
  // The object value is released on the script thread before that thread stops, so the asset is
  // let go there rather than on the test thread.
  void TearDown() override {
    script_->run([this] {
      object_ = value();
      return 0;
    });
    script_->stop();
  }
  // Gives the native SDL behind the script value; its methods are called inside onScript so they
  // run on the script thread.
  SDL& sdl() { return *static_cast<SDL*>(object_.get_asset()); }
  template <class F>
  auto onScript(F f) {
    return script_->run(std::move(f));
  }

  std::shared_ptr<TestScriptThread> script_;
  value object_;
};

}  // namespace

// Stop before start throws, a second start throws, the first pauseCapture pauses and the second
// resumes, and stop returns the whole recording as MP2 bytes.
TEST_F(SdlObject, RecordingAcrossAPauseEncodesBothPartsAsMp2) {
  Seen seen;
  EXPECT_EQ(thrown([&] { onScript([&] { return sdl().stopCapture(optionsFor(seen)); }); }),
            "not start capture, stop falied.");
  EXPECT_TRUE(onScript([&] { return sdl().captureAudio(optionsFor(seen)); }).get_bool());
  EXPECT_EQ(thrown([&] { onScript([&] { return sdl().captureAudio(optionsFor(seen)); }); }), "capture has begun.");
  // About 300 ms recorded, 200 ms paused, then 300 ms more: 0.6 s in the file if the pause holds.
  sleepMs(300);
  EXPECT_TRUE(onScript([&] { return sdl().pauseCapture(optionsFor(seen)); }).get_bool());  // pauses
  sleepMs(200);
  EXPECT_TRUE(onScript([&] { return sdl().pauseCapture(optionsFor(seen)); }).get_bool());  // resumes
  sleepMs(300);
  const value mp2 = onScript([&] { return sdl().stopCapture(optionsFor(seen)); });
  ASSERT_TRUE(mp2.is_bytes());
  // About 0.6 s captured: 64 kbit/s is 8000 bytes a second.
  EXPECT_GT(mp2.bytes().size(), 3000u);
  EXPECT_LT(mp2.bytes().size(), 9000u);
  // Three success events in all, the last carrying the same bytes stopCapture returned.
  ASSERT_EQ(seen.calls.size(), 3u);
  EXPECT_EQ(seen.calls[0].first, "success");
  EXPECT_EQ(seen.calls[1].first, "success");
  EXPECT_EQ(seen.calls[2].first, "success");
  EXPECT_EQ(seen.calls[2].second.bytes(), mp2.bytes());
  // Each event's code is 0.
  EXPECT_EQ(seen.codes, (std::vector<int>{0, 0, 0}));
}

TEST_F(SdlObject, ClipsPlayOnTheirDevicesAndReportTheirStatus) {
  Sample tone;
  tone.video = false;
  tone.seconds = 1;
  tone.container = "m4a";
  // A 1 s audio-only m4a clip, read into memory for the "data" option.
  const std::string clip = readFile(SampleDir::get().make("object-tone.m4a", tone));
  Seen seen;
  // A number as "data" is refused with an exception before any playback.
  EXPECT_EQ(thrown([&] { onScript([&] { return sdl().playAudio(optionsFor(seen, value(3))); }); }),
            "data require byte type.");
  onScript([&] { return sdl().playAudio(optionsFor(seen, bytesOf(clip))); });
  EXPECT_EQ(onScript([&] { return sdl().playStatus(); }).str(), "Playing");
  // The status comes back as a script symbol, not a plain string.
  EXPECT_TRUE(onScript([&] { return sdl().playStatus(); }).is_symbol());
  onScript([&] { return sdl().stopPlay(optionsFor(seen)); });
  EXPECT_EQ(onScript([&] { return sdl().playStatus(); }).str(), "Stopped");

  // A WAV clip goes to the queued device; the player's status stays Stopped.
  onScript([&] { return sdl().playAudio(optionsFor(seen, bytesOf(wavClip(16000)))); });
  // The process-wide AudioQueuePlayer now holds the PCM format of this WAV clip: 16000 Hz, 16
  // bits, one channel.
  EXPECT_EQ(AudioQueuePlayer::instance().format(), (System::Media::PcmFormat{16000, 16, 1}));
  EXPECT_EQ(onScript([&] { return sdl().playStatus(); }).str(), "Stopped");
  EXPECT_EQ(onScript([&] { return sdl().mixPlayStatus(); }).str(), "Playing");
  onScript([&] { return sdl().stopMixPlay(optionsFor(seen)); });
  EXPECT_EQ(onScript([&] { return sdl().mixPlayStatus(); }).str(), "Stopped");
  for (const auto& call : seen.calls) EXPECT_EQ(call.first, "success");

  // Not media at all: the player cannot start it, and the script hears so.
  Seen bad;
  // 64 'x' bytes are not decodable media: playAudio does not throw but fires one "error" event
  // with code -1.
  onScript([&] { return sdl().playAudio(optionsFor(bad, bytesOf(std::string(64, 'x')))); });
  ASSERT_EQ(bad.calls.size(), 1u);
  EXPECT_EQ(bad.calls[0].first, "error");
  EXPECT_EQ(bad.codes[0], -1);

  // destroy answers 0; afterwards each of the three play methods throws "invalid instance" while
  // playStatus still answers "Stopped".
  EXPECT_EQ(onScript([&] { return sdl().destroy(); }), value(0));
  // Pointers to members let one loop run all three methods with the same options.
  for (const auto& method : {&SDL::playAudio, &SDL::pausePlay, &SDL::stopPlay})
    EXPECT_EQ(thrown([&] { onScript([&] { return (sdl().*method)(optionsFor(seen, bytesOf(clip))); }); }),
              "invalid instance");
  EXPECT_EQ(onScript([&] { return sdl().playStatus(); }).str(), "Stopped");
}

TEST_F(SdlObject, AudioInfoAndVolume) {
  Sample tone;
  tone.video = false;
  tone.seconds = 1.5;
  tone.container = "m4a";
  const std::string clip = readFile(SampleDir::get().make("info-tone.m4a", tone));
  Seen seen;
  const value info = onScript([&] { return sdl().audioInfo(optionsFor(seen, bytesOf(clip))); });
  ASSERT_TRUE(info.is_map());
  EXPECT_NEAR(info.get_item("duration").get_int(), 1500, 40);
  EXPECT_EQ(thrown([&] { onScript([&] { return sdl().audioInfo(optionsFor(seen, bytesOf("not media at all"))); }); }),
            "data error.");
  EXPECT_EQ(thrown([&] { onScript([&] { return sdl().audioInfo(optionsFor(seen)); }); }), "data require byte type.");

  // No sound server here: setting fails and says so, and still answers true.
  for (const value& volume : {value(35.5), value(40)}) {
    Seen set;
    value options = optionsFor(set);
    options.set_item("volume", volume);
    EXPECT_TRUE(onScript([&] { return sdl().setVolume(options); }).get_bool());
    ASSERT_EQ(set.calls.size(), 1u);
    EXPECT_EQ(set.calls[0].first, "error");
    EXPECT_EQ(set.calls[0].second.str(), "not set volume");
    EXPECT_EQ(set.codes[0], -1);
  }
  Seen get;
  EXPECT_EQ(onScript([&] { return sdl().getVolume(optionsFor(get)); }).get_double(-1), 0.0);
  ASSERT_EQ(get.calls.size(), 1u);
  EXPECT_EQ(get.calls[0].first, "success");
}

// The page's road: clips start and stop on pool workers (through the
// object's passport, as "threadTask" calls them) while the script thread
// polls the status and destroys the object, here at every moment of a clip's
// start. Two objects play at once, as a game's word sounds and its music do.
TEST_F(SdlObject, DestroyWhileWorkersStartAndStopClips) {
  Sample tone;
  tone.video = false;
  tone.seconds = 1;
  tone.container = "mp3";
  // The mp3 clip goes to the player; the WAV clip goes to the queued device through mixPlayAudio.
  const value clip = bytesOf(readFile(SampleDir::get().make("race-tone.mp3", tone)));
  const value wav = bytesOf(wavClip(3200));
  // Calls a method by name through the asset's passport, as the script runtime does from worker
  // threads; the options map is passed only when the method declares an argument (argc above 0).
  auto call = [](const value& object, const char* method, const value& data) {
    value options = value::make_map();
    if (!data.is_undefined()) options.set_item("data", data);
    engine::om::iasset* self = object.get_asset();
    const engine::om::method_def* m = self->get_passport()->find_method(method);
    std::vector<value> args(size_t(m->argc));
    if (!args.empty()) args[0] = options;
    return m->invoke(self, args.data());  // refused once destroyed: an error value
  };
  // Each round sleeps 7 ms longer before destroying (0, 7, ... 77 ms), so the destroy lands at a
  // different point of the workers' starts and stops.
  for (int round = 0; round < 12; ++round) {
    value words = onScript([] { return SDL::create(nullptr); });
    value music = onScript([] { return SDL::create(nullptr); });
    std::vector<std::thread> workers;
    // "words" only plays and stops the decoded clip, three times.
    workers.emplace_back([&] {
      for (int i = 0; i < 3; ++i) {
        call(words, "playAudio", clip);
        call(words, "stopPlay", value());
      }
    });
    // "music" interleaves a queued WAV, a decoded clip and a stop of the queued play, as one
    // object doing both at once.
    workers.emplace_back([&] {
      for (int i = 0; i < 3; ++i) {
        call(music, "mixPlayAudio", wav);
        call(music, "playAudio", clip);
        call(music, "stopMixPlay", value());
      }
    });
    // On round 3, for example, the destroy comes after about 21 ms of worker activity.
    sleepMs(round * 7);
    onScript([&] {
      call(words, "playStatus", value());
      call(music, "mixPlayStatus", value());
      // destroy is invoked through the passport with no argument array, as the script runtime
      // would call it.
      words.get_asset()->get_passport()->find_method("destroy")->invoke(words.get_asset(), nullptr);
      music.get_asset()->get_passport()->find_method("destroy")->invoke(music.get_asset(), nullptr);
      return 0;
    });
    // The workers are joined only after the destroy, so their calls may fall before, during or
    // after it.
    for (auto& w : workers) w.join();
    // Through the passport, a destroyed object answers "invalid instance"; called directly,
    // playStatus still reports "Stopped".
    EXPECT_EQ(onScript([&] { return call(words, "playStatus", value()); }).str(), "invalid instance");
    EXPECT_EQ(static_cast<SDL*>(words.get_asset())->playStatus().str(), "Stopped");
    // The two values are released on the script thread, where the objects were created.
    onScript([&] {
      words = value();
      music = value();
      return 0;
    });
  }
}

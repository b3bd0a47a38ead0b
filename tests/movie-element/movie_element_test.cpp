/*
 * Tests the ffmpeg-backed movie element end to end, along with the picture slot and the
 * changed-region copy it relies on. Answer records what a play or seek callback received and on
 * which thread, so a test can wait for it. Painter drains the element's MovieFrameSlot on its own
 * thread and reads the sample's frame number from each picture it takes. A test creates the
 * Painter on element.frames() and sets the source and encryption before play or seek, so the
 * painter can take the first picture. The suite selects SDL's dummy audio driver before any test
 * runs, so playback needs no sound device.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>

#include "MediaSamples.h"
#include "movie-element/ChangedRegion.h"
#include "movie-element/ffmpeg_movie_behavior.h"

using engine::ffmpeg_movie_behavior;
using engine::value;
using namespace media_test;

namespace {

using Clock = std::chrono::steady_clock;

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Keeps the level in memory, starting at 60, and clamps every set into 0..100 (for example, 150
// becomes 100). A test can then read back what the element set. setMute accepts the call and
// changes nothing.
class FakeMasterVolume : public System::Media::IMasterVolume {
 public:
  int32_t volume() override { return level.load(); }
  bool setVolume(int32_t value) override {
    level = std::clamp(value, 0, 100);
    return true;
  }
  bool setMute(bool) override { return true; }
  // The starting value of 60 is what a stopped element reports from get_volume as 60.0.
  std::atomic<int32_t> level{60};
};

// Records what the element's callback received and on which thread.
struct Answer {
  std::mutex lock;
  std::condition_variable arrived;
  std::vector<bool> values;
  std::thread::id thread;

  // The lambda captures this, so the Answer must outlive every call of the callback. Each call
  // appends its result, records the calling thread and wakes any waiter under the one lock.
  ffmpeg_movie_behavior::Callback callback() {
    return [this](bool ok) {
      std::lock_guard<std::mutex> hold(lock);
      values.push_back(ok);
      thread = std::this_thread::get_id();
      arrived.notify_all();
    };
  }
  // The predicate is checked before blocking, so an answer that arrived earlier returns true at
  // once. The call gives false only when nothing arrived within timeoutMs.
  bool wait(int timeoutMs) {
    std::unique_lock<std::mutex> hold(lock);
    return arrived.wait_for(hold, std::chrono::milliseconds(timeoutMs), [this] { return !values.empty(); });
  }
};

// Paints like a page: takes the waiting picture on every animation frame
// (polled faster than 60 Hz so that a slow sanitizer build still keeps up).
class Painter {
 public:
  // thread_ is the last member, so the loop starts only after slot_, running_, last_, lock_ and
  // indices_ are initialised.
  explicit Painter(movie_element::MovieFrameSlot& slot) : slot_(slot), thread_([this] { loop(); }) {}
  // Clearing running_ ends the loop within one 5 ms sleep, and the join then waits for it, so the
  // slot reference is not used after destruction.
  ~Painter() {
    running_ = false;
    thread_.join();
  }
  int lastIndex() { return last_.load(); }
  std::vector<int> indices() {
    std::lock_guard<std::mutex> hold(lock_);
    return indices_;
  }

 private:
  void loop() {
    movie_element::SlotPicture picture;
    while (running_) {
      if (slot_.take(&picture)) {
        System::Media::PictureFrame frame;
        frame.width = picture.width;
        frame.height = picture.height;
        frame.size = static_cast<int32_t>(picture.rgba.size());
        frame.data = picture.rgba.data();
        // The frame number is read from the middle row, so each painted picture yields the index
        // of the source frame it shows.
        const int index = frameIndexAt(frame, picture.height / 2);
        last_ = index;
        std::lock_guard<std::mutex> hold(lock_);
        indices_.push_back(index);
      }
      // A 5 ms sleep polls at about 200 Hz, well above 60 Hz, so a picture rarely waits long
      // enough to be replaced.
      sleepMs(5);
    }
  }
  movie_element::MovieFrameSlot& slot_;
  std::atomic<bool> running_{true};
  // It stays -2 until the first picture is painted, so waits for index 0, 25 or 50 cannot pass
  // before any painting.
  std::atomic<int> last_{-2};
  std::mutex lock_;
  std::vector<int> indices_;
  std::thread thread_;
};

// Builds a 3-second sample and derives a lesson file from it. Playback of this clip delivers 75
// pictures, which is 25 per second, so a position of n seconds shows index 25 × n.
std::string lessonClip() {
  Sample s;
  s.seconds = 3;
  return SampleDir::get().lesson("lesson3s.mp4", SampleDir::get().make("clip3s.mp4", s));
}

// handled tells whether the element accepted the name with that argument count. The callback
// factory hands back a no-op, so any asynchronous answer is dropped.
value callWith(ffmpeg_movie_behavior& element, const std::string& name, std::vector<value> args, bool* handled) {
  value result;
  *handled = element.call(name, args, &result, [](const value&) { return [](bool) {}; });
  return result;
}

// Polls every 10 ms until the deadline, then checks once more, so a condition that becomes true
// right at the deadline still counts.
bool waitFor(const std::function<bool()>& condition, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (Clock::now() < deadline) {
    if (condition()) return true;
    sleepMs(10);
  }
  return condition();
}

class MovieElement : public testing::Test {
 protected:
  static void SetUpTestSuite() { setenv("SDL_AUDIODRIVER", "dummy", 1); }
};

}  // namespace

// A stopped element answers every getter with zero or false, reports the fake's volume, and
// accepts the control calls. set_position and set_volume take only integers: 12.5 and "12" give
// false.
TEST_F(MovieElement, StoppedElementAnswersAndArgumentRules) {
  auto volume = std::make_shared<FakeMasterVolume>();
  ffmpeg_movie_behavior element(volume);
  bool handled = false;
  struct Case {
    std::string name;
    std::vector<value> args;
    value expected;
  };
  const std::vector<Case> cases = {
      {"get_status", {}, value(0)},          {"get_fps", {}, value(0)},
      {"get_is_ended", {}, value(false)},    {"get_position", {}, value(0)},
      {"get_duration", {}, value(0)},        {"get_volume", {}, value(60.0)},
      {"stop", {}, value(true)},             {"pause", {}, value(true)},
      {"resume", {}, value(true)},           {"set_position", {value(12)}, value(true)},
      {"set_position", {value(12.5)}, value(false)}, {"set_position", {value("12")}, value(false)},
      {"set_volume", {value(35)}, value(true)},      {"set_volume", {value(35.5)}, value(false)},
      {"set_encrypt", {value(1)}, value(true)},
  };
  for (const Case& c : cases) {
    const value result = callWith(element, c.name, c.args, &handled);
    EXPECT_TRUE(handled) << c.name;
    EXPECT_EQ(result.to_string(), c.expected.to_string()) << c.name;
  }
  // While stopped, set_volume(35) reaches the master volume directly.
  EXPECT_EQ(volume->level.load(), 35) << "set_volume sets the system volume while stopped";
  EXPECT_EQ(element.get_status(), 0);
  // Each pair is a name with a wrong argument count, or an unknown name. handled stays false for
  // each, which shows the element checks the count as well as the name.
  for (const auto& [name, count] : std::vector<std::pair<std::string, int>>{{"play", 0}, {"seek", 2}, {"stop", 1},
                                                                            {"get_status", 1}, {"unknown", 0}}) {
    callWith(element, name, std::vector<value>(count), &handled);
    EXPECT_FALSE(handled) << name << "/" << count;
  }
}

// Without a source, play and seek fail, and the callback has already run on the caller's thread by
// the time the call returns.
TEST_F(MovieElement, EmptySourceAnswersFalseBeforeReturning) {
  ffmpeg_movie_behavior element(std::make_shared<FakeMasterVolume>());
  Answer play, seek;
  EXPECT_FALSE(element.play(play.callback()));
  ASSERT_EQ(play.values, std::vector<bool>{false});
  EXPECT_EQ(play.thread, std::this_thread::get_id());
  EXPECT_FALSE(element.seek(3, 0, seek.callback()));
  EXPECT_EQ(seek.values, std::vector<bool>{false});
}

TEST_F(MovieElement, PlaysALessonIntoTheSlotAndEveryPictureIsPainted) {
  ffmpeg_movie_behavior element(std::make_shared<FakeMasterVolume>());
  std::mutex lock;
  std::vector<bool> events;
  // The stream event may arrive on a playback thread, so events is guarded by the same lock the
  // final check takes.
  element.setStreamEvent([&](bool started) {
    std::lock_guard<std::mutex> hold(lock);
    events.push_back(started);
  });
  Painter painter(element.frames());
  element.setSource(lessonClip());
  element.set_encrypt(value(true));
  Answer answer;
  EXPECT_TRUE(element.play(answer.callback()));
  ASSERT_TRUE(answer.wait(30000));
  EXPECT_EQ(answer.values, std::vector<bool>{true});
  EXPECT_EQ(element.get_status(), 2);
  // Status 2 means playing; waiting for 0 means the whole clip has played out.
  EXPECT_TRUE(waitFor([&] { return element.get_status() == 0; }, 30000));
  // Gives the painter, which polls every 5 ms, time to take the last picture before the counts are
  // read.
  sleepMs(100);

  // Every picture reaches the slot; a loaded machine may make the painter
  // miss some, which the counts then show.
  const movie_element::SlotCounts counts = element.frames().counts();
  // 3 s at 25 pictures per second gives 75 pictures, indices 0 to 74.
  EXPECT_EQ(counts.delivered, 75u);
  // Each delivered picture is either taken by the painter (shown) or replaced in the slot before
  // being taken (skipped).
  EXPECT_EQ(counts.shown + counts.skipped, counts.delivered);
  const std::vector<int> painted = painter.indices();
  ASSERT_EQ(painted.size(), counts.shown);
  EXPECT_EQ(painted.back(), 74) << "the last picture is never replaced";
  // Strictly increasing indices show that no picture is painted twice or out of order.
  for (size_t i = 1; i < painted.size(); ++i) EXPECT_LT(painted[i - 1], painted[i]) << i;
  EXPECT_EQ(element.get_duration(), 3);
  EXPECT_GE(element.get_position(), 2) << "the last position heard while playing";
  std::lock_guard<std::mutex> hold(lock);
  EXPECT_EQ(events, (std::vector<bool>{true, false}));
}

// Trace: pictures 1, 2 and 3 are taken; 4 is replaced by 6 while 5 waits, so it is skipped; a
// repeated 6 with the same playback is ignored and not counted; 6 with playback 2 is new. That
// gives delivered 7 (1 to 6, plus the new 6), shown 6 and skipped 1.
TEST(MovieFrameSlot, CountsShownAndSkippedPicturesAndWakesTheSleepingPainter) {
  movie_element::MovieFrameSlot slot;
  std::vector<uint8_t> bgra(4 * 2 * 2, 0);
  // Answers whether the painter must be woken.
  auto put = [&](int64_t timestamp, uint64_t playback = 1) {
    // The timestamp is written into the first pixel's blue byte. take converts BGRA to RGBA, which
    // moves blue from byte 0 to byte 2 and sets alpha to 255 even though the input alpha is 0.
    bgra[0] = static_cast<uint8_t>(timestamp);  // blue of the first pixel
    System::Media::PictureFrame frame;
    frame.playback = playback;
    frame.width = 2;
    frame.height = 2;
    frame.size = static_cast<int32_t>(bgra.size());
    frame.data = bgra.data();
    frame.timestampMs = timestamp;
    return slot.put(frame);
  };
  movie_element::SlotPicture picture;
  // Returns -1 when no picture waits.
  auto take = [&]() { return slot.take(&picture) ? static_cast<int>(picture.timestampMs) : -1; };
  EXPECT_FALSE(slot.waiting());
  EXPECT_TRUE(put(1));
  EXPECT_TRUE(slot.waiting());
  EXPECT_EQ(take(), 1);
  EXPECT_EQ(picture.rgba[2], 1) << "blue lands in the RGBA position";
  EXPECT_EQ(picture.rgba[3], 255);
  EXPECT_FALSE(slot.waiting());
  EXPECT_EQ(take(), -1);
  EXPECT_TRUE(put(2));
  EXPECT_FALSE(put(3)) << "two may wait; the painter was woken for the first";
  EXPECT_EQ(take(), 2);
  EXPECT_TRUE(slot.waiting()) << "no wake-up comes for the second: the painter must ask";
  EXPECT_EQ(take(), 3);
  EXPECT_FALSE(slot.waiting());
  EXPECT_TRUE(put(4));
  EXPECT_FALSE(put(5));
  EXPECT_FALSE(put(6));  // a third replaces the oldest
  EXPECT_FALSE(put(6));  // the same picture again (paused) is no new picture
  EXPECT_EQ(take(), 5);
  EXPECT_EQ(take(), 6);
  EXPECT_FALSE(put(6)) << "a paused player's picture again wakes no one";
  EXPECT_TRUE(put(6, 2)) << "the same time in a new playback (another source) is a new picture";
  EXPECT_EQ(take(), 6);
  const movie_element::SlotCounts counts = slot.counts();
  EXPECT_EQ(counts.delivered, 7u);
  EXPECT_EQ(counts.shown, 6u);
  EXPECT_EQ(counts.skipped, 1u);
}

// copyChangedRegion copies next over shown and returns a rectangle around the changed pixels. Rows
// are exact; columns may widen to 16-pixel blocks. An empty change gives width 0.
TEST(ChangedRegion, CopiesThePictureAndBoundsWhatChanged) {
  // 100 x 6 pixels: a row is 400 bytes, compared in blocks of 16 pixels.
  constexpr int32_t kWidth = 100, kHeight = 6;
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> changedPixels;  // (x, y)
    movie_element::PixelRect expected;
  };
  const std::vector<Case> cases = {
      {"nothing changed", {}, {0, 0, 0, 0}},
      {"first pixel", {{0, 0}}, {0, 0, 16, 1}},
      {"last pixel of the last row", {{99, 5}}, {84, 5, 16, 1}},
      {"two far apart", {{20, 1}, {70, 4}}, {16, 1, 64, 4}},
      {"a middle column", {{50, 0}, {50, 5}}, {36, 0, 28, 6}},
      {"everything", {}, {0, 0, kWidth, kHeight}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> shown(kWidth * kHeight * 4, 7);
    std::vector<uint8_t> next = shown;
    if (std::string(c.name) == "everything") std::fill(next.begin(), next.end(), 9);
    // Byte offset +1 changes only the green channel, from 7 to 200.
    for (const auto& [x, y] : c.changedPixels) next[(y * kWidth + x) * 4 + 1] = 200;
    const movie_element::PixelRect r = movie_element::copyChangedRegion(next.data(), shown.data(), kWidth, kHeight);
    EXPECT_EQ(shown, next) << c.name << ": the picture is copied whole";
    // Only emptiness is compared exactly, because column bounds depend on block widening. The
    // checks below allow 15 pixels of slack and then require every changed pixel to lie inside the
    // rectangle.
    EXPECT_EQ(r.width == 0, c.expected.width == 0) << c.name;
    if (r.width == 0) continue;
    EXPECT_EQ(r.y, c.expected.y) << c.name;
    EXPECT_EQ(r.height, c.expected.height) << c.name;
    // Columns are widened to blocks but always hold every changed pixel.
    EXPECT_LE(r.x, c.expected.x + 15) << c.name;
    EXPECT_GE(r.x + r.width, c.expected.x + c.expected.width - 15) << c.name;
    EXPECT_GE(r.x, 0) << c.name;
    EXPECT_LE(r.x + r.width, kWidth) << c.name;
    for (const auto& [x, y] : c.changedPixels) {
      EXPECT_TRUE(x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height) << c.name << " " << x << "," << y;
    }
  }
}

// Index 50 follows from 2 s × 25 pictures per second, and index 25 from 1 s.
TEST_F(MovieElement, PauseSeekAndSetPositionMoveThePicture) {
  ffmpeg_movie_behavior element(std::make_shared<FakeMasterVolume>());
  Painter painter(element.frames());
  element.setSource(lessonClip());
  element.set_encrypt(value(1));

  // "seek" on a stopped element opens it and ends paused at the place.
  Answer opened;
  // A seek on a stopped element opens the source on a worker thread, answers from there and ends
  // paused (status 3).
  EXPECT_TRUE(element.seek(2, 100, opened.callback()));
  ASSERT_TRUE(opened.wait(30000));
  EXPECT_EQ(opened.values, std::vector<bool>{true});
  EXPECT_NE(opened.thread, std::this_thread::get_id());
  EXPECT_EQ(element.get_status(), 3);
  // Pictures reach the painter asynchronously, so the check polls instead of reading once.
  EXPECT_TRUE(waitFor([&] { return painter.lastIndex() == 50; }, 30000)) << painter.lastIndex();

  // On a paused element the answer comes before "seek" returns.
  Answer paused;
  // On a paused element the answer arrives before seek returns, so the values are checked without
  // waiting.
  EXPECT_TRUE(element.seek(1, 0, paused.callback()));
  EXPECT_EQ(paused.values, std::vector<bool>{true});
  EXPECT_TRUE(waitFor([&] { return painter.lastIndex() == 25; }, 30000)) << painter.lastIndex();
  EXPECT_EQ(element.get_status(), 3);

  bool handled = false;
  EXPECT_TRUE(callWith(element, "resume", {}, &handled).get_bool());
  EXPECT_EQ(element.get_status(), 2);
  sleepMs(200);
  EXPECT_TRUE(callWith(element, "pause", {}, &handled).get_bool());
  EXPECT_EQ(element.get_status(), 3);
  EXPECT_TRUE(element.set_position(value(0)));
  EXPECT_TRUE(waitFor([&] { return painter.lastIndex() == 0; }, 30000)) << painter.lastIndex();
}

// Detach is called right after play, while the worker may still be opening the source. It must
// return in bounded time with status 0.
TEST_F(MovieElement, DetachStopsThePlaybackAndJoinsItsThreads) {
  auto element = std::make_unique<ffmpeg_movie_behavior>(std::make_shared<FakeMasterVolume>());
  element->setSource(lessonClip());
  element->set_encrypt(value(1));
  Answer answer;
  element->play(answer.callback());
  // Detached while the worker may still be opening.
  const auto started = Clock::now();
  element->detach();
  // bounded: detach never waits on a playback that will not end
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(20));
  EXPECT_EQ(element->get_status(), 0);
  const uint64_t delivered = element->frames().counts().delivered;
  sleepMs(200);
  // An unchanged delivered count 200 ms later shows no playback thread is still putting pictures.
  EXPECT_EQ(element->frames().counts().delivered, delivered);
  element.reset();
}

TEST_F(MovieElement, PlayWhilePlayingRestartsWithTheCurrentSource) {
  ffmpeg_movie_behavior element(std::make_shared<FakeMasterVolume>());
  Painter painter(element.frames());
  element.set_encrypt(value(1));
  element.setSource(lessonClip());
  Answer first;
  element.play(first.callback());
  ASSERT_TRUE(first.wait(30000));
  // After 1.2 s at 25 pictures per second, the index is near 30, so an index below 10 afterwards
  // can only come from the restart.
  sleepMs(1200);
  Answer second;
  element.play(second.callback());
  ASSERT_TRUE(second.wait(30000));
  EXPECT_EQ(second.values, std::vector<bool>{true});
  EXPECT_TRUE(waitFor([&] { return painter.lastIndex() >= 0 && painter.lastIndex() < 10; }, 30000))
      << "the picture starts over: " << painter.lastIndex();
  element.stop();
  EXPECT_EQ(element.get_status(), 0);
}

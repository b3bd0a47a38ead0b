#include "movie-element/MovieElementObject.h"

#include <atomic>
#include <stdexcept>

using sciter::value;

MovieElementObject::MovieElementObject(value events)
    : life_(runtime::ObjectLife::make()), events_(std::move(events)),
      behavior_(std::make_unique<sciter::ffmpeg_movie_behavior>()) {
  // Raised from the video thread; the road posts them to the page's thread.
  auto life = life_;
  auto handlers = events_;
  behavior_->setStreamEvent([life, handlers](bool started) {
    runtime::raise(life, handlers, started ? "started" : "stopped", value(), value());
  });
}

MovieElementObject::~MovieElementObject() { release(); }

value MovieElementObject::create(const value* argv) { return value::make_asset(new MovieElementObject(argv[0])); }

value MovieElementObject::setSource(value src) {
  if (behavior_) behavior_->setSource(src.is_string() ? src.str() : std::string());
  return true;
}

value MovieElementObject::call(value name, value args) {
  if (!behavior_ || !name.is_string()) return value();
  auto life = life_;
  // "play" and "seek" answer through the script's callback, on the page's
  // thread: at once when called there, posted from a worker.
  auto callbackOf = [life](const value& function) -> sciter::ffmpeg_movie_behavior::Callback {
    value handlers = value::make_map();
    handlers.set_item("answer", function);
    return [life, handlers](bool ok) { runtime::raise(life, handlers, "answer", value(ok), value()); };
  };
  value result;
  if (!behavior_->call(name.str(), args.array_items(), &result, callbackOf)) return value();
  return result;
}

value MovieElementObject::takeFrame() {
  if (!behavior_) return value::null();
  movie_element::SlotPicture picture;
  if (!behavior_->frames().take(&picture)) return value::null();
  value frame = value::make_map();
  frame.set_item("width", value(picture.width));
  frame.set_item("height", value(picture.height));
  frame.set_item("timestamp", value(static_cast<double>(picture.timestampMs)));
  frame.set_item("pixels", value::make_bytes(std::move(picture.rgba)));
  return frame;
}

value MovieElementObject::frameCounts() {
  value counts = value::make_map();
  const movie_element::SlotCounts c = behavior_ ? behavior_->frames().counts() : movie_element::SlotCounts{};
  counts.set_item("delivered", value(static_cast<double>(c.delivered)));
  counts.set_item("shown", value(static_cast<double>(c.shown)));
  counts.set_item("skipped", value(static_cast<double>(c.skipped)));
  return counts;
}

value MovieElementObject::release() {
  if (behavior_) {
    // The stream stopped by this release is told to the page now, while the
    // object still lives (a posted event would be dropped by the end below).
    std::atomic<bool> stopped{false};
    behavior_->setStreamEvent([&stopped](bool started) {
      if (!started) stopped = true;
    });
    behavior_->detach();
    behavior_.reset();
    if (stopped) runtime::raise(life_, events_, "stopped", value(), value());
  }
  life_->end();  // nothing reaches the page after this
  return true;
}

const sciter::om::passport_t& MovieElementObject::passport() {
  static const sciter::om::passport_t p = [] {
    auto built = sciter::om::passport_builder<MovieElementObject>("MovieBehavior")
                     .method("setSource", &MovieElementObject::setSource)
                     .method("call", &MovieElementObject::call)
                     .method("takeFrame", &MovieElementObject::takeFrame)
                     .method("frameCounts", &MovieElementObject::frameCounts)
                     .method("release", &MovieElementObject::release)
                     .build();
    for (auto& m : built.methods) {
      auto inner = std::move(m.invoke);
      m.invoke = [inner](sciter::om::iasset* self, const value* argv) -> value {
        try {
          return inner(self, argv);
        } catch (const std::exception& e) {
          return value::error(e.what());
        }
      };
    }
    return built;
  }();
  return p;
}

#include "movie-element/MovieElementObject.h"

#include "movie-element/ChangedRegion.h"

#include <atomic>
#include <cmath>
#include <stdexcept>

using engine::value;

MovieElementObject::MovieElementObject(value events)
    : life_(runtime::ObjectLife::make()), events_(std::move(events)),
      behavior_(std::make_unique<engine::ffmpeg_movie_behavior>()) {
  // Raised from the video thread; the road posts them to the page's thread.
  auto life = life_;
  auto handlers = events_;
  behavior_->setStreamEvent([life, handlers](bool started) {
    runtime::raise(life, handlers, started ? "started" : "stopped", value(), value());
  });
  behavior_->setPictureWaiting([life, handlers] { runtime::raise(life, handlers, "picture", value(), value()); });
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
  auto callbackOf = [life](const value& function) -> engine::ffmpeg_movie_behavior::Callback {
    value handlers = value::make_map();
    handlers.set_item("answer", function);
    return [life, handlers](bool ok) { runtime::raise(life, handlers, "answer", value(ok), value()); };
  };
  value result;
  if (!behavior_->call(name.str(), args.array_items(), &result, callbackOf)) return value();
  return result;
}

value MovieElementObject::paint(value image) {
  if (!behavior_) return false;
  if (!pictureHeld_) pictureHeld_ = behavior_->frames().take(&picture_);
  if (!pictureHeld_) return false;
  // The picture is the script thread's own once taken: the video thread
  // fills other buffers meanwhile, so the copy below cannot tear. The
  // image holds what the canvas shows, so only what changed is copied and
  // repainted.
  bool painted = false;
  movie_element::PixelRect changed;
  const std::shared_ptr<engine::object_origin>& target = image.origin();
  if (target && target->get_property("width") == value(picture_.width) &&
      target->get_property("height") == value(picture_.height)) {
    target->fill_bytes("data", [&](uint8_t* data, size_t size) {
      if (size != picture_.rgba.size()) return;
      changed = movie_element::copyChangedRegion(picture_.rgba.data(), data, picture_.width, picture_.height);
      painted = true;
    });
  }
  if (painted) {
    pictureHeld_ = false;
    return value::make_array({value(changed.x), value(changed.y), value(changed.width), value(changed.height)});
  }
  value size = value::make_map();
  size.set_item("width", value(picture_.width));
  size.set_item("height", value(picture_.height));
  return size;
}

value MovieElementObject::waiting() {
  return pictureHeld_ || (behavior_ && behavior_->frames().waiting());
}

value MovieElementObject::place(value box, value shows, value covered) {
  if (!behavior_) return false;
  if (!surfaceTried_) {
    surfaceTried_ = true;
    surface_ = engine::picture_surface::open();
    if (!surface_) return false;
    // The window process paints the pictures: the page never copies them.
    sink_ = std::make_unique<movie_element::SurfacePictureSink>(*surface_);
    behavior_->setPictureSink([sink = sink_.get()](const System::Media::PictureFrame& frame) { sink->put(frame); });
  }
  if (!surface_) return false;
  auto boxOf = [](const value& v) {
    engine::surface_box b;
    if (!v.is_array() || v.length() != 4) return b;
    b.x = int32_t(std::lround(v.get_item(size_t(0)).get_double()));
    b.y = int32_t(std::lround(v.get_item(size_t(1)).get_double()));
    b.width = int32_t(std::lround(v.get_item(size_t(2)).get_double()));
    b.height = int32_t(std::lround(v.get_item(size_t(3)).get_double()));
    return b;
  };
  std::vector<engine::surface_box> parts;
  if (covered.is_array())
    for (const value& part : covered.array_items()) parts.push_back(boxOf(part));
  surface_->place(boxOf(box), boxOf(shows), parts);
  return true;
}

value MovieElementObject::frameCounts() {
  value counts = value::make_map();
  movie_element::SlotCounts c = behavior_ ? behavior_->frames().counts() : movie_element::SlotCounts{};
  if (surface_) c = {sink_->delivered(), surface_->shown(), surface_->skipped()};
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
    surface_.reset();  // off the window now
    if (stopped) runtime::raise(life_, events_, "stopped", value(), value());
  }
  life_->end();  // nothing reaches the page after this
  return true;
}

const engine::om::passport_t& MovieElementObject::passport() {
  static const engine::om::passport_t p = engine::om::passport_builder<MovieElementObject>("MovieBehavior")
      .method("setSource", &MovieElementObject::setSource)
      .method("call", &MovieElementObject::call)
      .method("paint", &MovieElementObject::paint)
      .method("waiting", &MovieElementObject::waiting)
      .method("place", &MovieElementObject::place)
      .method("frameCounts", &MovieElementObject::frameCounts)
      .method("release", &MovieElementObject::release)
      .errors_as_values()
      .build();
  return p;
}

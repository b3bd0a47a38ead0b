// The native half of a page's "qmr-movie-player" element
// ("MovieBehavior_create"(events)): the element's methods, the pictures its
// canvas paints, and the "started"/"stopped" events raised on the handlers
// of the events object, with "picture" when a picture starts waiting for a
// painter that sleeps (the page requests animation frames only then).
#pragma once

#include <memory>

#include "movie-element/ffmpeg_movie_behavior.h"
#include "runtime/ScriptEvents.h"
#include "engine/asset.h"
#include "engine/picture_surface.h"
#include "movie-element/SurfacePictureSink.h"

class MovieElementObject : public engine::om::asset<MovieElementObject> {
 public:
  static engine::value create(const engine::value* argv);
  static const engine::om::passport_t& passport();

  engine::value setSource(engine::value src);
  // (name, array of arguments): one of the element's methods, matched by
  // name and argument count; undefined when it is not one.
  engine::value call(engine::value name, engine::value args);
  // Paints the next waiting picture into the page's ImageData `image`, its
  // pixels written in place (no per-picture allocation or conversion in the
  // script). Answers false when no new picture waits; [x, y, width, height]
  // of the part that changed (width 0: none) when painted; {width, height}
  // when `image` is missing or of another size, the picture then waiting
  // for an ImageData of that size. `image` must hold what the canvas shows.
  engine::value paint(engine::value image);
  // Another picture waits to be painted (no "picture" event comes for it).
  engine::value waiting();
  // ([x, y, width, height] of the box in CSS pixels, the part of it that
  // shows or false, [[x, y, width, height]...] of that part that the page
  // draws above): where the window process paints the pictures. The first
  // call opens that surface, and pictures go there from then on. False when
  // there is none (the page paints them on its canvas with paint()).
  engine::value place(engine::value box, engine::value shows, engine::value covered);
  // {delivered, shown, skipped}: pictures handed in, painted, replaced.
  engine::value frameCounts();
  // The element left the document: playback stopped, threads joined.
  engine::value release();

  ~MovieElementObject() override;

 private:
  explicit MovieElementObject(engine::value events);

  std::shared_ptr<runtime::ObjectLife> life_;
  engine::value events_;
  // The surface and its sink outlive the behavior's video thread.
  std::unique_ptr<engine::picture_surface> surface_;
  std::unique_ptr<movie_element::SurfacePictureSink> sink_;
  std::unique_ptr<engine::ffmpeg_movie_behavior> behavior_;
  bool surfaceTried_ = false;
  // The picture taken from the slot and not painted yet (script thread).
  movie_element::SlotPicture picture_;
  bool pictureHeld_ = false;
};

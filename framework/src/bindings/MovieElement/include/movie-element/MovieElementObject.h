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
  // {delivered, shown, skipped}: pictures handed in, painted, replaced.
  engine::value frameCounts();
  // The element left the document: playback stopped, threads joined.
  engine::value release();

  ~MovieElementObject() override;

 private:
  explicit MovieElementObject(engine::value events);

  std::shared_ptr<runtime::ObjectLife> life_;
  engine::value events_;
  std::unique_ptr<engine::ffmpeg_movie_behavior> behavior_;
  // The picture taken from the slot and not painted yet (script thread).
  movie_element::SlotPicture picture_;
  bool pictureHeld_ = false;
};

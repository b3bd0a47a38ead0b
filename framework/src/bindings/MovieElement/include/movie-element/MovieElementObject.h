// The native half of a page's "qmr-movie-player" element
// ("MovieBehavior_create"(events)): the element's methods, the pictures its
// canvas paints, and the "started"/"stopped" events raised on the handlers
// of the events object.
#pragma once

#include <memory>

#include "movie-element/ffmpeg_movie_behavior.h"
#include "runtime/ScriptEvents.h"
#include "sciter/asset.h"

class MovieElementObject : public sciter::om::asset<MovieElementObject> {
 public:
  static sciter::value create(const sciter::value* argv);
  static const sciter::om::passport_t& passport();

  sciter::value setSource(sciter::value src);
  // (name, array of arguments): one of the element's methods, matched by
  // name and argument count; undefined when it is not one.
  sciter::value call(sciter::value name, sciter::value args);
  // The next picture to paint, {width, height, pixels (RGBA bytes)}, or null.
  sciter::value takeFrame();
  // {delivered, shown, skipped}: pictures handed in, painted, replaced.
  sciter::value frameCounts();
  // The element left the document: playback stopped, threads joined.
  sciter::value release();

  ~MovieElementObject() override;

 private:
  explicit MovieElementObject(sciter::value events);

  std::shared_ptr<runtime::ObjectLife> life_;
  sciter::value events_;
  std::unique_ptr<sciter::ffmpeg_movie_behavior> behavior_;
};

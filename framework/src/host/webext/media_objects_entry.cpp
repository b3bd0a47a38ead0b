// Entry of the media objects' module (FFmpeg and SDL behind them): the
// extension loads it the first time a page makes one of these objects.
#include <gmodule.h>

#include "movie-element/MovieElementObject.h"
#include "script_objects_module.h"
#include "sdl-audio/SdlObject.h"

extern "C" G_MODULE_EXPORT void quillmar_add_script_objects(AssetFactories& factories) {
  factories.add("SDL_create", 0, &SDL::create);
  factories.add("MovieBehavior_create", 1, &MovieElementObject::create);
}

// Entry of the media objects' module (FFmpeg and SDL behind them): the
// extension loads it the first time a page makes one of these objects.
#include <gmodule.h>

#include "movie-element/MovieElementObject.h"
#include "runtime/ScriptEvents.h"
#include "script_objects_module.h"
#include "sdl-audio/SdlObject.h"

extern "C" G_MODULE_EXPORT void quillmar_add_script_objects(
    AssetFactories& factories, std::shared_ptr<engine::main_thread::dispatcher> scriptThread,
    std::atomic<bool>* roadClosed) {
  // This module's copy of the engine posts to the process's script thread,
  // and stops when the process's road closes.
  engine::main_thread::install(std::move(scriptThread));
  runtime::followRoad(roadClosed);
  factories.add("SDL_create", 0, &SDL::create);
  factories.add("MovieBehavior_create", 1, &MovieElementObject::create);
}

// Entry of the program's web-process extension: WebKit loads it into every
// web process of the main window. The list below is every native script
// object the pages can create: one line per object (factory name, argument
// count, constructor), and the object's library linked in this folder's
// CMakeLists.txt; objects over large libraries are named with the module
// that holds them, loaded when a page first makes one (script_objects_module.h).
#include <webkit2/webkit-web-extension.h>

#include "Algorithm/Algorithm.h"
#include "MsgQueue/MsgQueue.h"
#include "compression/Compression.h"
#include "net/Net.h"
#include "record-queue/RecordQueue.h"
#include "runtime/AssetFactories.h"
#include "engine/view_host.h"
#include "security/Security.h"
#include "sqlite/SQLite.h"
#include "grpc-bridge/grpc_object.h"
#include "script_objects_module.h"
#include "utils/Utils.h"
#include "window_functions.h"

#ifdef QM_TEST_SCRIPT_OBJECTS
// The test build of the extension adds its test objects the same way.
void addTestScriptObjects(AssetFactories& factories);
#endif

namespace {

void addScriptObjects(AssetFactories& factories) {
  factories.add("Grpc_create", 1, &Grpc::create);
  factories.add("SQLite_create", 0, &sqlite::SQLite::create);
  factories.add("Compression_create", 0, &Compression::create);
  factories.add("Security_create", 1, &Security::create);
  factories.add("Utils_create", 0, [](const engine::value*) { return Utils::make(engine::web_extension_data()); });
  factories.add("MQ_create", 1, &MsgQueue::create);
  factories.add("RecordQueue_create", 1, &RecordQueue::create);
  factories.add("Algorithm_create", 0, &Algorithm::create);
  factories.add("Net_create", 1, &Net::create);
  addOnFirstUse(factories, "libquillmar-media-objects.so", {{"SDL_create", 0}, {"MovieBehavior_create", 1}});
#ifdef QM_TEST_SCRIPT_OBJECTS
  addTestScriptObjects(factories);
#endif
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                               GVariant* user_data) {
  addScriptObjects(AssetFactories::instance());
  engine::setup_web_extension(extension, user_data, makeWindowFunctions());
}

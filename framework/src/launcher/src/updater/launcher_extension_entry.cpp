// Entry of the updater's web-process extension: the updater's window
// functions and the script objects its pages may create, one line each.
#include <webkit2/webkit-web-extension.h>

#include "LauncherLog.h"
#include "LauncherWindowFunctions.h"
#include "net/Net.h"
#include "runtime/AssetFactories.h"
#include "grpc-bridge/grpc_object.h"
#include "window_functions.h"

namespace {

void addScriptObjects(AssetFactories& factories) {
  factories.add("Grpc_create", 1, &Grpc::create);
  factories.add("Net_create", 1, &Net::create);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                               GVariant* user_data) {
  // The installation runs here and writes its records beside the window
  // process's; the window process has already applied the size rule.
  openLogFile(kLauncherLogPath, LOG_LEVEL_DEBUG);
  addScriptObjects(AssetFactories::instance());
  // No timers in the updater's window.
  engine::setup_web_extension(
      extension, user_data,
      makeWindowFunctions(launcherWindowOptions(std::make_shared<ProcessControl>(), windowOptions()), false));
}

// Entry of the program's web-process extension: WebKit loads it into every
// web process of the main window.
#include <webkit2/webkit-web-extension.h>

#include "window_functions.h"

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                               GVariant* user_data) {
  sciter::setup_web_extension(extension, user_data, makeWindowFunctions());
}

// The file dialog that pages open through the window function "chooseFile".
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "engine/value.h"

namespace engine::window {

// Shows GTK's file chooser over parent with the title and a filter in the
// form "Name|*.A;*.B|Name|*.*" (patterns match either case). Answers null
// when cancelled, else {path, size (bytes), width, height (pixels of a
// picture GdkPixbuf can read, else 0)}.
value chooseFile(GtkWindow* parent, const std::string& title, const std::string& filter);

}  // namespace engine::window

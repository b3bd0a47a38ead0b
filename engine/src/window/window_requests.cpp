// Window requests that pages send from the web process.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "engine/frame.h"

namespace engine::window {
namespace {

bool flag(const value& params, const char* key) {
  value v = params.get_item(key);
  // A missing key counts as true, so {} turns the feature on; a number counts as true unless it is
  // 0.
  return v.is_undefined() ? true : (v.is_bool() ? v.get_bool() : v.get_double() != 0);
}

}  // namespace

// False without a window. Each known name sets result to 0 and returns true, except resize with a
// non-positive size, which returns false. Any other name goes to handleMessage with result reset.
bool frame::applyWindowRequest(const std::string& name, const value& params, value& result) {
  if (!window_) return false;
  GtkWindow* w = GTK_WINDOW(window_);
  result = value(0);
  if (name == "minimize") {
    gtk_window_iconify(w);
  } else if (name == "maximize") {
    gtk_window_maximize(w);
  } else if (name == "restore") {
    // Undoes fullscreen, maximize and iconify in turn, whichever of them is in effect.
    gtk_window_unfullscreen(w);
    gtk_window_unmaximize(w);
    gtk_window_deiconify(w);
  } else if (name == "fullscreen") {
    if (flag(params, "on"))
      gtk_window_fullscreen(w);
    else
      gtk_window_unfullscreen(w);
  } else if (name == "move") {
    gtk_window_move(w, params.get_item("x").get_int(), params.get_item("y").get_int());
  } else if (name == "resize") {
    int width = params.get_item("width").get_int(), height = params.get_item("height").get_int();
    if (width <= 0 || height <= 0) return false;
    gtk_window_resize(w, width, height);
  } else if (name == "transparent") {
    bool on = flag(params, "on");
    GdkRGBA clear = {0, 0, 0, 0}, white = {1, 1, 1, 1};
    gtk_widget_set_app_paintable(window_, on);
    // On: the view's background becomes alpha 0 and the window paints itself. Off: opaque white.
    webkit_web_view_set_background_color(view_, on ? &clear : &white);
  } else if (name == "close") {
    close();
  } else {
    result = value();
    return handleMessage(name, params, result);
  }
  return true;
}

}  // namespace engine::window

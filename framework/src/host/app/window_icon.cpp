#include "window_icon.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>

#include <cstdint>
#include <vector>

namespace engine::window {
namespace {

constexpr const char* kIconUrl = "this://db/data/static/common/img/app_icon.png";

// The answer arrives on the database's thread; GTK is touched on the
// window's own. The window widget is held (a GObject reference is safe to
// take anywhere) and let go there.
struct ArrivedIcon {
  GtkWidget* window;
  std::vector<uint8_t> png;
};

gboolean applyIcon(gpointer data) {
  auto* icon = static_cast<ArrivedIcon*>(data);
  if (!icon->png.empty()) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    const bool read = gdk_pixbuf_loader_write(loader, icon->png.data(), icon->png.size(), nullptr);
    if (gdk_pixbuf_loader_close(loader, nullptr) && read) {
      if (GdkPixbuf* picture = gdk_pixbuf_loader_get_pixbuf(loader))
        gtk_window_set_icon(GTK_WINDOW(icon->window), picture);
    }
    g_object_unref(loader);
  }
  g_object_unref(icon->window);
  delete icon;
  return G_SOURCE_REMOVE;
}

}  // namespace

void loadWindowIcon(frame& window) {
  if (!window.window()) return;
  GtkWidget* widget = GTK_WIDGET(g_object_ref(window.window()));
  window.onLoadData(kIconUrl, resource_responder([widget](resource_answer answer) {
    if (answer.status != 200) answer.body.clear();
    g_idle_add(applyIcon, new ArrivedIcon{widget, std::move(answer.body)});
  }));
}

}  // namespace engine::window

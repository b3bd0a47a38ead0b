/*
 * Creates the updater window from its URL, then fixes its size and centres it once it exists, and
 * hands every resource request to the global loader.
 */
#include "launcher_main_frame.h"

#include <gtk/gtk.h>

#include "resource_loader.h"

namespace engine::window {

namespace {
constexpr int kWidth = 600;
constexpr int kHeight = 402;
}  // namespace

launcher_main_frame::launcher_main_frame(const std::string& url) { createWindow(url); }

void launcher_main_frame::onCreated() {
  GtkWindow* win = GTK_WINDOW(window());
  gtk_window_set_default_size(win, kWidth, kHeight);
  gtk_window_set_resizable(win, FALSE);
  gtk_window_set_position(win, GTK_WIN_POS_CENTER);
}

void launcher_main_frame::onLoadData(const std::string& url, resource_responder responder) {
  ::onLoadData(url, std::move(responder));
}

}  // namespace engine::window

#include "engine/frame.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <iostream>

#include "gvariant_value.h"
#include "picture_surfaces.h"
#include "web_engine.h"

namespace engine::window {
namespace {

gboolean on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer self) {
  auto* f = static_cast<frame*>(self);
  if (accept_picture_surface(f->view(), message)) return TRUE;
  std::string name = webkit_user_message_get_name(message);
  value params = from_gvariant(webkit_user_message_get_parameters(message));
  value result;
  if (!f->applyWindowRequest(name, params, result)) return FALSE;
  webkit_user_message_send_reply(message, webkit_user_message_new(name.c_str(), to_gvariant(result)));
  return TRUE;
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer) {
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;  // our own doing, at close
  std::cerr << "web process ended: " << (reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "out of memory")
            << std::endl;
}

}  // namespace

frame::frame() {
  add_ref();  // the window's reference, released when the window is destroyed
}

frame::~frame() = default;

bool frame::createWindow(const std::string& url, GtkWindow* parent) {
  GtkWidget* w = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (!w) return false;
  window_ = w;
  GtkWindow* win = GTK_WINDOW(w);
  gtk_window_set_title(win, "QUILLMAR");
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_window_set_wmclass(win, "quillmar-frame", "quillmar-frame");
  G_GNUC_END_IGNORE_DEPRECATIONS
  // A popup-style frame: the pages draw their own chrome and pick the size.
  gtk_window_set_decorated(win, FALSE);
  gtk_window_set_default_size(win, 1280, 800);
  if (parent) gtk_window_set_transient_for(win, parent);
  // An RGBA visual lets a page ask for a transparent frame later.
  if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(w))) gtk_widget_set_visual(w, rgba);

  view_ = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(engine_context()));
  g_object_set_data(G_OBJECT(view_), "qm-frame", this);
  apply_view_settings(view_);
  keep_web_addresses_out(view_, url);
  gtk_container_add(GTK_CONTAINER(w), GTK_WIDGET(view_));

  g_signal_connect(w, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(w, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(view_, "user-message-received", G_CALLBACK(on_user_message), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);

  onCreated();
  url_ = url;
  webkit_web_view_load_uri(view_, url.c_str());
  gtk_widget_show_all(w);
  return true;
}

void frame::onLoadData(const std::string&, resource_responder responder) {
  responder.answer(resource_answer::not_found());
}

void frame::close() {
  if (window_) gtk_window_close(GTK_WINDOW(window_));
}

bool frame::handleMessage(const std::string&, const value&, value&) { return false; }

void frame::onWindowDestroyed() {}

void frame::on_destroy(GtkWidget*, void* self) {
  auto* f = static_cast<frame*>(self);
  // The view's web process ends with the window. Left to itself it would
  // wait for its main thread, which a page stuck in a native call or a
  // frozen script holds for as long as it likes.
  if (f->view_) webkit_web_view_terminate_web_process(f->view_);
  f->window_ = nullptr;  // ends run_loop
  f->view_ = nullptr;
  f->onWindowDestroyed();
  f->release();  // may delete the frame: nothing after this
}

int frame::on_delete(GtkWidget*, void*, void* self) {
  auto* f = static_cast<frame*>(self);
  if (f->canClose()) return FALSE;
  value result;
  return f->handleMessage("close", value(), result) ? TRUE : FALSE;
}

namespace {
gboolean close_on_signal(gpointer f) {
  static_cast<frame*>(f)->close();
  return G_SOURCE_CONTINUE;
}
}  // namespace

int run_loop(frame& f) {
  asset_ref keep(&f);
  // Ending by signal still closes the window, so WebKit's processes end too.
  guint term = g_unix_signal_add(SIGTERM, close_on_signal, &f);
  guint intr = g_unix_signal_add(SIGINT, close_on_signal, &f);
  while (f.window()) gtk_main_iteration_do(TRUE);
  g_source_remove(term);
  g_source_remove(intr);
  return f.exitCode();
}

}  // namespace engine::window

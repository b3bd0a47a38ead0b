// The window that hosts one web view (window process). Pages ask it for the
// data of "this://" and "res:" URLs and send it window requests.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/asset.h"
#include "engine/resource_answer.h"
#include "engine/value.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace engine {

namespace window {

// Process-wide engine set-up; call once before the first frame.
struct engine_options {
  // Folder of the web-process extension; empty: "<program folder>/webext".
  std::string extensions_dir;
  // Handed to the extension at start (a map; see web_extension_data()).
  value extension_data = value::make_map();
  // Page console messages written by WebKit (to stderr).
  bool console_messages = false;
};
// False when GTK cannot start (no display).
bool setup_engine(const engine_options& options);

// Reference-counted: born with one reference that stands for the window and
// is released when the window is destroyed.
class frame : public om::iasset {
 public:
  frame();

  // Creates the window and loads url. False when the window cannot be made.
  bool createWindow(const std::string& url, GtkWindow* parent = nullptr);

  GtkWidget* window() const { return window_; }  // null once destroyed
  WebKitWebView* view() const { return view_; }
  const std::string& url() const { return url_; }

  // Data for a "this://" or "res:" URL (percent-decoded), handed back through
  // the responder, now or later and from any thread. The default finds
  // nothing.
  virtual void onLoadData(const std::string& url, resource_responder responder);
  // Asked when the window is about to close; true closes at once, false
  // first offers the close to handleMessage ("close").
  virtual bool canClose() { return false; }
  // Asks the window to close, as the window manager would.
  virtual void close();
  // Runs once the window and its view exist, before the URL loads.
  virtual void onCreated() {}
  // Last chance for a window request the frame does not know (and for
  // "close" when canClose answered false). True: handled.
  virtual bool handleMessage(const std::string& name, const value& params, value& result);
  // A web address that a page asked for (a link, a navigation, a new
  // window): it never loads in the view but goes here. The default hands it
  // to the desktop's default browser.
  virtual void openInBrowser(const std::string& url);

  // Window requests from the page's web process: "minimize", "maximize",
  // "restore", "fullscreen" {on}, "move" {x, y}, "resize" {width, height},
  // "transparent" {on}, "close". Answers false for an unknown request.
  bool applyWindowRequest(const std::string& name, const value& params, value& result);

  int exitCode() const { return exit_code_; }
  void setExitCode(int code) { exit_code_ = code; }

 protected:
  ~frame() override;
  // Runs once the window is gone (window() is already null).
  virtual void onWindowDestroyed();

 private:
  static void on_destroy(GtkWidget*, void* self);
  static int on_delete(GtkWidget*, void* event, void* self);

  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::string url_;
  int exit_code_ = 0;
};

// Runs the GTK loop until the frame's window is gone; answers its exit code.
// SIGTERM and SIGINT close the window the ordinary way meanwhile.
int run_loop(frame& f);

}  // namespace window
}  // namespace engine

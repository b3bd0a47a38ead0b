/*
 * Runs a page script under test when QUILLMAR_TEST_SCRIPT names a file. Once the frame's view
 * first finishes loading, the script runs as the body of an async function after the page's load
 * event. Its JSON result is printed, an optional PNG of the visible region is written, and the
 * frame closes with exit code 0. A read error, load failure, script error, snapshot failure or the
 * timeout prints a QUILLMAR_TEST_ERROR line and closes with code 1. One test_run, owned by the
 * view's object data, is shared by all the callbacks, and its done flag lets only the first
 * outcome set the exit code.
 */
#include "engine/test_mode.h"

#include <cairo.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

namespace engine::window {
namespace {

// Resolves once the page and every frame in it have loaded.
constexpr const char* kWaitForLoad =
    "await new Promise(r => document.readyState === 'complete' ? r() : "
    "addEventListener('load', () => r(), {once: true}));\n";

struct test_run {
  asset_ref keep;  // the frame outlives the run's callbacks
  frame* f;
  std::string script;
  std::string screenshot;
  // Set on the first WEBKIT_LOAD_FINISHED, so a later navigation or reload does not start the
  // script a second time.
  bool started = false;
  bool done = false;
  // Zero when no timeout source is pending; on_timeout and finish both clear it, so the source is
  // never removed twice.
  guint timeout_id = 0;
};

void finish(test_run* run, int code) {
  // After the first call this returns at once, so a late timeout, load failure or snapshot
  // callback cannot change the exit code or close the frame again.
  if (run->done) return;
  run->done = true;
  if (run->timeout_id) g_source_remove(run->timeout_id);
  run->timeout_id = 0;
  run->f->setExitCode(code);
  run->f->close();
}

void fail(test_run* run, const std::string& message) {
  std::cout << "QUILLMAR_TEST_ERROR: " << message << std::endl;
  finish(run, 1);
}

void on_snapshot(GObject* view, GAsyncResult* res, gpointer data) {
  auto* run = static_cast<test_run*>(data);
  GError* err = nullptr;
  cairo_surface_t* s = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), res, &err);
  if (!s) {
    fail(run, std::string("screenshot: ") + (err ? err->message : "failed"));
    g_clear_error(&err);
    return;
  }
  cairo_status_t st = cairo_surface_write_to_png(s, run->screenshot.c_str());
  cairo_surface_destroy(s);
  if (st != CAIRO_STATUS_SUCCESS) return fail(run, "screenshot: cannot write " + run->screenshot);
  finish(run, 0);
}

void on_script_done(GObject* view, GAsyncResult* res, gpointer data) {
  auto* run = static_cast<test_run*>(data);
  // The run may already have ended by timeout or load failure; the late result is then dropped
  // without printing anything.
  if (run->done) return;
  GError* err = nullptr;
  JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), res, &err);
  if (!v) {
    fail(run, err ? err->message : "script failed");
    g_clear_error(&err);
    return;
  }
  char* json = jsc_value_to_json(v, 0);
  // A value with no JSON text prints as null.
  std::cout << "QUILLMAR_TEST_RESULT: " << (json ? json : "null") << std::endl;
  g_free(json);
  g_object_unref(v);
  // Without QUILLMAR_SCREENSHOT the run ends here with code 0; otherwise the exit code waits on
  // the snapshot being written.
  if (run->screenshot.empty()) return finish(run, 0);
  webkit_web_view_get_snapshot(WEBKIT_WEB_VIEW(view), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE,
                               nullptr, on_snapshot, run);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* run = static_cast<test_run*>(data);
  if (event != WEBKIT_LOAD_FINISHED || run->started) return;
  run->started = true;
  // The run's promise is kept on the page's global object: a script that
  // awaits a promise nothing else holds would otherwise be collected, and
  // WebKit then ends the call with an error instead of letting it wait.
  std::string body = "globalThis.__quillmarTestRun = (async () => {\n" + std::string(kWaitForLoad) + run->script +
                     "\n})();\nreturn await globalThis.__quillmarTestRun;";
  // The arguments and world name are null, so the function runs with no arguments in the page's
  // default world.
  webkit_web_view_call_async_javascript_function(view, body.c_str(), gssize(body.size()), nullptr, nullptr, nullptr,
                                                 nullptr, on_script_done, run);
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, char* uri, GError* error, gpointer data) {
  fail(static_cast<test_run*>(data), std::string("load failed: ") + uri + ": " + error->message);
  // Returning FALSE leaves WebKit's own handling of the failure in place; the run has already
  // ended with code 1.
  return FALSE;
}

gboolean on_timeout(gpointer data) {
  auto* run = static_cast<test_run*>(data);
  run->timeout_id = 0;
  fail(run, "timeout");
  return G_SOURCE_REMOVE;
}

}  // namespace

bool attach_test_mode_from_env(frame& f) {
  const char* path = std::getenv("QUILLMAR_TEST_SCRIPT");
  // False, attaching nothing, when the variable is unset or empty or the frame has no view; true
  // from here on, even when the script file cannot be read.
  if (!path || !*path || !f.view()) return false;
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  auto* run = new test_run{asset_ref(&f), &f, text.str()};
  if (const char* shot = std::getenv("QUILLMAR_SCREENSHOT")) run->screenshot = shot;
  int timeout = 30;
  // Seconds, 30 by default; a non-number such as "abc" gives atoi 0, which becomes 1, as does any
  // value below 1.
  if (const char* t = std::getenv("QUILLMAR_TEST_TIMEOUT")) timeout = std::max(1, std::atoi(t));
  // The run lives as long as the view that calls it back.
  g_object_set_data_full(G_OBJECT(f.view()), "qm-test-run", run, [](gpointer p) {
    auto* r = static_cast<test_run*>(p);
    // A still-pending timeout is removed so it cannot fire on a deleted run.
    if (r->timeout_id) g_source_remove(r->timeout_id);
    delete r;
  });
  // The read failure is reported only after the run is attached to the view, so the run is freed
  // with the view on this path too.
  if (!in) {
    fail(run, std::string("cannot read ") + path);
    return true;
  }
  g_signal_connect(f.view(), "load-changed", G_CALLBACK(on_load_changed), run);
  g_signal_connect(f.view(), "load-failed", G_CALLBACK(on_load_failed), run);
  run->timeout_id = g_timeout_add_seconds(guint(timeout), on_timeout, run);
  return true;
}

}  // namespace engine::window

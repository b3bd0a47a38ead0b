// Start-up of the web-process bridge and the window requests it sends.
#include <webkit2/webkit-web-extension.h>

#include <algorithm>
#include <mutex>

#include "glib_dispatcher.h"
#include "gvariant_value.h"
#include "js_value.h"
#include "engine/main_thread.h"
#include "engine/view_host.h"
#include "web_pages.h"

namespace engine {
namespace {

// pages is touched only on the script thread; data may be read from any thread, hence its mutex.
struct bridge_state {
  std::shared_ptr<view_host> host;
  std::vector<WebKitWebPage*> pages;  // script thread only
  std::mutex data_mutex;
  value data = value::make_map();
};

bridge_state& bridge() {
  static auto* s = new bridge_state();  // lives as long as the web process
  return *s;
}

// Only our own documents get window functions and native objects: a frame
// showing a data: URL, another origin or a blank page could otherwise reach
// files, processes and the network through them.
bool trusted_document(WebKitFrame* frame) {
  const char* uri = webkit_frame_get_uri(frame);
  // A frame with no URI counts as untrusted.
  return uri && g_str_has_prefix(uri, "this://");
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage*, WebKitFrame* frame, gpointer) {
  if (!trusted_document(frame)) return;
  JSCContext* ctx = webkit_frame_get_js_context_for_script_world(frame, world);
  // Converters go in before the view object's functions can first run.
  js::install_converters(ctx);
  js::install_view(ctx, bridge().host);
  // The native classes are kept on this context object: it lives as long
  // as the frame's document.
  g_object_set_data_full(G_OBJECT(frame), "qm-js-context", ctx, g_object_unref);
}

void on_page_gone(gpointer, GObject* page) {
  auto& pages = bridge().pages;
  // The weak notify runs as the page is finalized, so window_request and send_to_view never use a
  // dead page.
  pages.erase(std::remove(pages.begin(), pages.end(), reinterpret_cast<WebKitWebPage*>(page)), pages.end());
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  bridge().pages.push_back(page);
  // A weak reference does not keep the page alive.
  g_object_weak_ref(G_OBJECT(page), on_page_gone, nullptr);
}

}  // namespace

void setup_web_extension(WebKitWebExtension* extension, GVariant* user_data, std::shared_ptr<view_host> host) {
  // Installed first, so later main_thread::post calls run on the default main context.
  main_thread::install(make_glib_dispatcher(g_main_context_default()));
  bridge().host = std::move(host);
  {
    std::lock_guard<std::mutex> lock(bridge().data_mutex);
    value data = from_gvariant(user_data);
    // User data that is not a map is dropped and data stays an empty map.
    if (data.is_map()) bridge().data = data;
  }
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared),
                   nullptr);
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}

value web_extension_data() {
  std::lock_guard<std::mutex> lock(bridge().data_mutex);
  // The caller gets a copy independent of the shared value once the lock is released.
  return bridge().data.deep_copy();
}

void window_request(const std::string& name, const value& params) {
  // The posted task gets its own copy, unaffected by later changes to params.
  value copy = params.deep_copy();
  main_thread::post([name, copy] {
    for (WebKitWebPage* page : bridge().pages) {
      // A fresh GVariant is built for each page's message; undefined params send none.
      GVariant* p = copy.is_undefined() ? nullptr : to_gvariant(copy);
      WebKitUserMessage* msg = webkit_user_message_new(name.c_str(), p);
      // No callback is given, so no reply is awaited; every known page gets the request.
      webkit_web_page_send_message_to_view(page, msg, nullptr, nullptr, nullptr);
    }
  });
}

bool send_to_view(const char* name, GUnixFDList* fds) {
  // Only the first page's view receives the descriptors.
  if (bridge().pages.empty()) return false;
  WebKitUserMessage* msg = webkit_user_message_new_with_fd_list(name, nullptr, fds);
  webkit_web_page_send_message_to_view(bridge().pages.front(), msg, nullptr, nullptr, nullptr);
  return true;
}

namespace {

void on_reply_message(GObject* page, GAsyncResult* result, gpointer data) {
  // The heap std::function passed as user data is owned here and freed after the call.
  std::unique_ptr<std::function<void(const value&)>> on_reply(static_cast<std::function<void(const value&)>*>(data));
  GError* error = nullptr;
  WebKitUserMessage* reply = webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(page), result, &error);
  value answer;
  if (reply) {
    if (GVariant* p = webkit_user_message_get_parameters(reply)) answer = from_gvariant(p);
    g_object_unref(reply);
  } else if (error) {
    g_error_free(error);
  }
  (*on_reply)(answer);
}

}  // namespace

void window_request(const std::string& name, const value& params, std::function<void(const value&)> on_reply) {
  value copy = params.deep_copy();
  main_thread::post([name, copy, on_reply = std::move(on_reply)]() mutable {
    // With no page, the callback is answered at once with an undefined value.
    if (bridge().pages.empty()) return on_reply(value());
    GVariant* p = copy.is_undefined() ? nullptr : to_gvariant(copy);
    WebKitUserMessage* msg = webkit_user_message_new(name.c_str(), p);
    // Freed by on_reply_message when the reply or error arrives.
    webkit_web_page_send_message_to_view(bridge().pages.front(), msg, nullptr, on_reply_message,
                                         new std::function<void(const value&)>(std::move(on_reply)));
  });
}

}  // namespace engine

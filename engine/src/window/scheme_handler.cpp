// "this://" and "res:" requests: the frame that owns the requesting view
// answers them, at once or later from another thread; WebKit is only ever
// answered on the GTK thread.
#include <libsoup/soup.h>

#include <string>
#include <vector>

#include "engine/frame.h"
#include "web_engine.h"

namespace engine::window {
namespace {

void finish(WebKitURISchemeRequest* request, resource_answer answer) {
  // The body moves into the response as it is: no copy on the way out.
  auto* body = new std::vector<uint8_t>(std::move(answer.body));
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                             [](gpointer p) { delete static_cast<std::vector<uint8_t>*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, gint64(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, guint(answer.status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, answer.mime_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // Scripts read the type from the headers (fetch's Content-Type).
  soup_message_headers_replace(headers, "Content-Type", answer.mime_type.c_str());
  // "this://app" and "this://db" are different origins that read each other;
  // no other origin may read them.
  SoupMessageHeaders* asked = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin = asked ? soup_message_headers_get_one(asked, "Origin") : nullptr;
  if (origin && g_str_has_prefix(origin, "this://")) {
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", origin);
    soup_message_headers_append(headers, "Vary", "Origin");
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

struct pending_finish {
  WebKitURISchemeRequest* request;
  resource_answer answer;
};

// A responder for one request: finishes it on the GTK thread, whichever
// thread answers.
resource_responder responder_for(WebKitURISchemeRequest* request) {
  g_object_ref(request);
  return resource_responder([request](resource_answer answer) {
    if (g_main_context_is_owner(g_main_context_default())) {
      finish(request, std::move(answer));
      g_object_unref(request);
      return;
    }
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source,
        [](gpointer p) -> gboolean {
          auto* f = static_cast<pending_finish*>(p);
          finish(f->request, std::move(f->answer));
          return G_SOURCE_REMOVE;
        },
        new pending_finish{request, std::move(answer)},
        [](gpointer p) {
          auto* f = static_cast<pending_finish*>(p);
          g_object_unref(f->request);
          delete f;
        });
    g_source_attach(source, g_main_context_default());
    g_source_unref(source);
  });
}

void on_request(WebKitURISchemeRequest* request, gpointer) {
  resource_responder responder = responder_for(request);
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  auto* owner = view ? static_cast<frame*>(g_object_get_data(G_OBJECT(view), "qm-frame")) : nullptr;
  char* decoded = g_uri_unescape_string(webkit_uri_scheme_request_get_uri(request), nullptr);
  std::string url(decoded ? decoded : "");
  g_free(decoded);
  if (!owner || url.empty()) return responder.answer(resource_answer::not_found());
  try {
    owner->onLoadData(url, responder);
  } catch (const std::exception& e) {
    g_warning("loading %s: %s", url.c_str(), e.what());
    responder.answer(resource_answer::not_found());
  }
}

}  // namespace

void register_schemes(WebKitWebContext* ctx) {
  webkit_web_context_register_uri_scheme(ctx, "this", on_request, nullptr, nullptr);
  webkit_web_context_register_uri_scheme(ctx, "res", on_request, nullptr, nullptr);
}

}  // namespace engine::window

// "this://" and "res:" requests: the bytes come from the frame that owns the
// requesting view.
#include <libsoup/soup.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "sciter/frame.h"
#include "web_engine.h"

namespace sciter::win {
namespace {

struct type_by_extension {
  const char* ext;
  const char* type;
};

// Scripts must be text/javascript or module scripts refuse to run.
constexpr type_by_extension kTypes[] = {
    {"htm", "text/html; charset=utf-8"}, {"html", "text/html; charset=utf-8"},
    {"js", "text/javascript"},           {"mjs", "text/javascript"},
    {"tis", "text/javascript"},          {"css", "text/css"},
    {"json", "application/json"},        {"txt", "text/plain; charset=utf-8"},
    {"xml", "application/xml"},          {"svg", "image/svg+xml"},
    {"png", "image/png"},                {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},              {"gif", "image/gif"},
    {"webp", "image/webp"},              {"ico", "image/x-icon"},
    {"bmp", "image/bmp"},                {"woff", "font/woff"},
    {"woff2", "font/woff2"},             {"ttf", "font/ttf"},
    {"otf", "font/otf"},                 {"mp3", "audio/mpeg"},
    {"wav", "audio/wav"},                {"ogg", "audio/ogg"},
    {"mp4", "video/mp4"},                {"proto", "text/plain; charset=utf-8"},
};

std::string content_type(const std::string& url) {
  std::string path = url.substr(0, url.find_first_of("?#"));
  auto dot = path.rfind('.');
  auto slash = path.rfind('/');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
    std::string ext = path.substr(dot + 1);
    for (auto& c : ext) c = char(g_ascii_tolower(c));
    for (const auto& t : kTypes)
      if (ext == t.ext) return t.type;
  }
  return "application/octet-stream";
}

void finish(WebKitURISchemeRequest* request, guint status, const char* type, GBytes* body) {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, gint64(g_bytes_get_size(body)));
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  webkit_uri_scheme_response_set_content_type(response, type);
  // "this://app" and "this://db" are different origins that read each other;
  // no other origin may read them.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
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
}

void not_found(WebKitURISchemeRequest* request) {
  GBytes* empty = g_bytes_new_static("", 0);
  finish(request, 404, "text/plain", empty);
  g_bytes_unref(empty);
}

void on_request(WebKitURISchemeRequest* request, gpointer) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  auto* owner = view ? static_cast<frame*>(g_object_get_data(G_OBJECT(view), "qm-frame")) : nullptr;
  char* decoded = g_uri_unescape_string(webkit_uri_scheme_request_get_uri(request), nullptr);
  if (!owner || !decoded) {
    g_free(decoded);
    not_found(request);
    return;
  }
  std::string url(decoded);
  g_free(decoded);

  std::vector<uint8_t> body;
  bool delivered = false;
  load_result r = LOAD_DISCARD;
  try {
    r = owner->onLoadData(url, [&](const uint8_t* data, size_t size) {
      body.assign(data, data + size);
      delivered = true;
    });
  } catch (const std::exception& e) {
    g_warning("loading %s: %s", url.c_str(), e.what());
  }
  // Nobody else can load these schemes, so "left alone" is "not found" too.
  if (r != LOAD_OK || !delivered) {
    not_found(request);
    return;
  }
  auto* heap = new std::vector<uint8_t>(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(heap->data(), heap->size(),
                                             [](gpointer p) { delete static_cast<std::vector<uint8_t>*>(p); }, heap);
  finish(request, 200, content_type(url).c_str(), bytes);
  g_bytes_unref(bytes);
}

}  // namespace

void register_schemes(WebKitWebContext* ctx) {
  webkit_web_context_register_uri_scheme(ctx, "this", on_request, nullptr, nullptr);
  webkit_web_context_register_uri_scheme(ctx, "res", on_request, nullptr, nullptr);
}

}  // namespace sciter::win

// Web addresses never load in the view: our pages can reach native code, so
// a link or navigation to http(s) opens in the user's browser instead.
#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <iostream>
#include <string>

#include "engine/frame.h"
#include "web_engine.h"

namespace engine::window {
namespace {

bool is_web_address(const char* uri) {
  const char* scheme = uri ? g_uri_peek_scheme(uri) : nullptr;  // lower case
  return scheme && (std::string(scheme) == "http" || std::string(scheme) == "https");
}

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (!is_web_address(uri)) return FALSE;
  // The program's own start address is not a page's navigation.
  const char* start = static_cast<const char*>(g_object_get_data(G_OBJECT(view), "qm-start-url"));
  if (start && std::string(start) == uri && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  webkit_policy_decision_ignore(decision);
  if (auto* owner = static_cast<frame*>(g_object_get_data(G_OBJECT(view), "qm-frame"))) owner->openInBrowser(uri);
  return TRUE;
}

}  // namespace

void frame::openInBrowser(const std::string& url) {
  // The desktop's default handler for the scheme opens it.
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
    std::cerr << "cannot open " << url << " in the browser: " << (error ? error->message : "") << std::endl;
    g_clear_error(&error);
  }
}

void keep_web_addresses_out(WebKitWebView* view, const std::string& start_url) {
  g_object_set_data_full(G_OBJECT(view), "qm-start-url", g_strdup(start_url.c_str()), g_free);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
}

}  // namespace engine::window

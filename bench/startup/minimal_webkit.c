/* The baseline for the start-up figures: the smallest WebKitGTK program that
 * shows the same start page. It serves "this://" from files read into memory
 * before the window exists, then runs a script after load-finished the same
 * way the client's test mode does.
 *   minimal_webkit <app folder> <db folder> <script file> */
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <string.h>

// The key is the full URL (prefix plus relative path). The table frees its keys with g_free and
// its values with g_bytes_unref, as set up in main.
static GHashTable *files; /* URL -> GBytes */
// The text of the script file, kept for the life of the process and run after every finished load.
static const char *script;

static void add_folder(const char *prefix, const char *dir, const char *rel) {
  char *path = g_build_filename(dir, rel, NULL);
  GDir *d = g_dir_open(path, 0, NULL);
  if (!d) {
    gchar *data;
    gsize size;
    if (g_file_get_contents(path, &data, &size, NULL)) {
      /* The pages' script nonce placeholder, filled as the client does. */
      if (g_str_has_suffix(rel, ".htm") || g_str_has_suffix(rel, ".html")) {
        // Splitting on the placeholder and joining with the fixed value replaces every occurrence.
        // A page without one comes back unchanged. The size is recomputed because the text's
        // length changes.
        gchar **parts = g_strsplit(data, "{{nonce}}", -1);
        g_free(data);
        data = g_strjoinv("0123456789abcdef0123456789abcdef", parts);
        size = strlen(data);
        g_strfreev(parts);
      }
      g_hash_table_insert(files, g_strconcat(prefix, rel, NULL), g_bytes_new_take(data, size));
    }
    g_free(path);
    return;
  }
  const char *name;
  while ((name = g_dir_read_name(d))) {
    // At the top, rel is empty, so the child is just the name, with no leading slash.
    char *child = *rel ? g_strconcat(rel, "/", name, NULL) : g_strdup(name);
    add_folder(prefix, dir, child);
    g_free(child);
  }
  g_dir_close(d);
  g_free(path);
}

static void on_request(WebKitURISchemeRequest *request, gpointer data) {
  (void)data;
  // The request URI is unescaped before the lookup, so a percent-encoded request matches a key
  // built from the raw file name. A URI that cannot be unescaped gets the 404.
  char *uri = g_uri_unescape_string(webkit_uri_scheme_request_get_uri(request), NULL);
  GBytes *body = uri ? g_hash_table_lookup(files, uri) : NULL;
  const char *type = "application/octet-stream";
  // The type is chosen by suffix alone. Any other suffix, or no match, is served as
  // application/octet-stream.
  if (uri && (g_str_has_suffix(uri, ".htm") || g_str_has_suffix(uri, ".html"))) type = "text/html";
  else if (uri && g_str_has_suffix(uri, ".png")) type = "image/png";
  else if (uri && g_str_has_suffix(uri, ".txt")) type = "text/plain";
  // module scripts run only when served as JavaScript
  else if (uri && g_str_has_suffix(uri, ".js")) type = "text/javascript";
  else if (uri && g_str_has_suffix(uri, ".css")) type = "text/css";
  else if (uri && g_str_has_suffix(uri, ".svg")) type = "image/svg+xml";
  g_free(uri);
  // An unknown URL still gets a valid, empty stream, answered with 404 and length 0.
  GBytes *empty = g_bytes_new_static("", 0);
  GInputStream *stream = g_memory_input_stream_new_from_bytes(body ? body : empty);
  WebKitURISchemeResponse *response = webkit_uri_scheme_response_new(stream, body ? (gint64)g_bytes_get_size(body) : 0);
  webkit_uri_scheme_response_set_status(response, body ? 200 : 404, NULL);
  webkit_uri_scheme_response_set_content_type(response, type);
  SoupMessageHeaders *headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(empty);
}

// Prints the script's result as JSON on one "RESULT:" line, or "null" if the call failed. It
// flushes at once so a reader of the pipe sees it without waiting.
static void on_script_done(GObject *view, GAsyncResult *res, gpointer data) {
  (void)data;
  JSCValue *v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), res, NULL);
  char *json = v ? jsc_value_to_json(v, 0) : NULL;
  printf("RESULT: %s\n", json ? json : "null");
  fflush(stdout);
  g_free(json);
  if (v) g_object_unref(v);
}

static void on_load_changed(WebKitWebView *view, WebKitLoadEvent event, gpointer data) {
  (void)data;
  // Every finished load, including later navigations, runs the script again.
  if (event != WEBKIT_LOAD_FINISHED) return;
  // The file's text is the body of the function called; -1 takes it as NUL-terminated.
  webkit_web_view_call_async_javascript_function(view, script, -1, NULL, NULL, NULL, NULL, on_script_done, NULL);
}

int main(int argc, char **argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: %s <app folder> <db folder> <script file>\n", argv[0]);
    return 2;
  }
  gtk_init(&argc, &argv);
  files = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, (GDestroyNotify)g_bytes_unref);
  add_folder("this://app/", argv[1], "");
  add_folder("this://db/", argv[2], "");
  gchar *text;
  // An unreadable script file exits with 2, like a usage error.
  if (!g_file_get_contents(argv[3], &text, NULL, NULL)) return 2;
  script = text;

  WebKitWebContext *ctx = webkit_web_context_get_default();
  // Registered on the default context before the view exists, so the very first load goes through
  // on_request.
  webkit_web_context_register_uri_scheme(ctx, "this", on_request, NULL, NULL);
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  GtkWidget *view = webkit_web_view_new_with_context(ctx);
  // Console messages go to stdout, where they interleave with the RESULT line.
  webkit_settings_set_enable_write_console_messages_to_stdout(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)), TRUE);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), NULL);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "this://app/main.htm");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}

/*
 * Runs a modal GTK open-file dialog whose filters come from a "Name|patterns" string, and reports
 * the chosen regular file as a value map with its path, byte size and, for pictures GdkPixbuf
 * reads, pixel size.
 */
#include "file_chooser.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/stat.h>

#include <vector>

namespace engine::window {
namespace {

std::vector<std::string> split(const std::string& text, char by) {
  std::vector<std::string> parts;
  size_t from = 0;
  // There is always one more part than separators: "a||b" gives "a", "" and "b", and an empty text
  // gives one empty part.
  for (size_t at; (at = text.find(by, from)) != std::string::npos; from = at + 1) parts.push_back(text.substr(from, at - from));
  parts.push_back(text.substr(from));
  return parts;
}

// GTK 3 patterns are case-sensitive; "*.PNG" also offers "*.png".
void addFilters(GtkFileChooser* chooser, const std::string& filter) {
  const auto parts = split(filter, '|');
  // Parts pair up as name then patterns; a trailing name with no pattern part is dropped.
  for (size_t i = 0; i + 1 < parts.size(); i += 2) {
    GtkFileFilter* f = gtk_file_filter_new();
    gtk_file_filter_set_name(f, parts[i].c_str());
    for (const auto& pattern : split(parts[i + 1], ';')) {
      if (pattern.empty()) continue;
      // Each pattern is added as written and again lower- and upper-cased (ASCII only), so "*.Png"
      // adds "*.Png", "*.png" and "*.PNG".
      gtk_file_filter_add_pattern(f, pattern.c_str());
      gchar* lower = g_ascii_strdown(pattern.c_str(), -1);
      gchar* upper = g_ascii_strup(pattern.c_str(), -1);
      gtk_file_filter_add_pattern(f, lower);
      gtk_file_filter_add_pattern(f, upper);
      g_free(lower);
      g_free(upper);
    }
    gtk_file_chooser_add_filter(chooser, f);
  }
}

}  // namespace

value chooseFile(GtkWindow* parent, const std::string& title, const std::string& filter) {
  GtkWidget* dialog = gtk_file_chooser_dialog_new(title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_OPEN, "取消",
                                                  GTK_RESPONSE_CANCEL, "打开", GTK_RESPONSE_ACCEPT, nullptr);
  addFilters(GTK_FILE_CHOOSER(dialog), filter);
  value answer = value::null();
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    if (gchar* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      struct stat st {};
      int width = 0, height = 0;
      // Only regular files are answered; a directory or a failed stat leaves the answer null.
      if (::stat(path, &st) == 0 && S_ISREG(st.st_mode)) {
        // A file GdkPixbuf cannot read gets width and height 0.
        if (!gdk_pixbuf_get_file_info(path, &width, &height)) width = height = 0;
        answer = value::make_map();
        answer.set_item("path", value(std::string(path)));
        answer.set_item("size", value(static_cast<double>(st.st_size)));
        answer.set_item("width", value(width));
        answer.set_item("height", value(height));
      }
      g_free(path);
    }
  }
  gtk_widget_destroy(dialog);
  return answer;
}

}  // namespace engine::window

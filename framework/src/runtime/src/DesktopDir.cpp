/*
 * Finds the user's desktop folder. It tries the last XDG_DESKTOP_DIR line in user-dirs.dirs, then
 * the XDG_DESKTOP_DIR variable, then the home folder plus /Desktop. The home folder comes from
 * HOME or else the password database, and the answer is empty when nothing resolves.
 */
#include "DesktopDir.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <vector>

namespace {

// An empty HOME counts as unset. getpwuid_r gets a 16 KiB buffer, and any lookup failure answers
// empty.
std::string homeDir() {
  if (const char* h = std::getenv("HOME"); h && *h) return h;
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir)
    return found->pw_dir;
  return {};
}

// A value as the file writes it: "$HOME/Desktop" or "/abs/path", quoted,
// with backslash escapes. Anything else is not used (as GLib does), since
// the file is read, not run by a shell.
std::string expand(std::string raw, const std::string& home) {
  if (raw.size() >= 2 && raw.front() == '"' && raw.back() == '"') raw = raw.substr(1, raw.size() - 2);
  std::string text;
  // A backslash makes the next character literal, so an escaped quote stays a quote; a lone
  // backslash at the very end is kept as it is.
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\\' && i + 1 < raw.size()) ++i;
    text += raw[i];
  }
  for (const char* prefix : {"$HOME", "${HOME}"}) {
    std::string p = prefix;
    // $HOME must stand whole: $HOMEDIR does not match, since the next character has to be / or the
    // end. Example: $HOME/Desktop with home /home/u gives /home/u/Desktop.
    if (text.compare(0, p.size(), p) == 0 && (text.size() == p.size() || text[p.size()] == '/'))
      return home.empty() ? std::string() : home + text.substr(p.size());
  }
  // A relative value answers empty, which the callers treat as not found.
  if (!text.empty() && text.front() == '/') return text;
  return {};
}

std::string fromUserDirsFile(const std::string& home) {
  std::string config;
  if (const char* c = std::getenv("XDG_CONFIG_HOME"); c && *c)
    config = c;
  else if (!home.empty())
    config = home + "/.config";
  else
    return {};
  std::ifstream in(config + "/user-dirs.dirs");
  std::string line, found;
  const std::string key = "XDG_DESKTOP_DIR=";
  while (std::getline(in, line)) {
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line.compare(start, key.size(), key) != 0) continue;
    std::string raw = line.substr(start + key.size());
    size_t end = raw.find_last_not_of(" \t\r");
    // Trailing spaces, tabs and the CR of CRLF lines are cut before expanding; a value of only
    // blanks becomes empty.
    raw = end == std::string::npos ? std::string() : raw.substr(0, end + 1);
    found = expand(raw, home);  // the last assignment wins, as when sourced
  }
  return found;
}

}  // namespace

std::string userDesktopDir() {
  std::string home = homeDir();
  std::string dir = fromUserDirsFile(home);
  if (!dir.empty()) return dir;
  if (const char* env = std::getenv("XDG_DESKTOP_DIR"); env && *env) return env;
  return home.empty() ? std::string() : home + "/Desktop";
}

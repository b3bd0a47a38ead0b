/*
 * Parses "name=value" lines into a map when loaded and answers lookups from that map. Each load
 * rereads the file, and a later line for the same name overwrites an earlier one.
 */
#include "settings_file.h"

#include <fstream>

namespace {

std::string trimmed(const std::string& s) {
  const char* blank = " \t\r";
  const size_t first = s.find_first_not_of(blank);
  if (first == std::string::npos) return std::string();
  return s.substr(first, s.find_last_not_of(blank) - first + 1);
}

}  // namespace

SettingsFile SettingsFile::load(const std::string& path) {
  SettingsFile settings;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    const std::string text = trimmed(line);
    const size_t eq = text.find('=');
    // Because the line is trimmed first, "#" after leading blanks still marks a comment; only the
    // first "=" splits, so a value may itself contain "=".
    if (text.empty() || text[0] == '#' || eq == std::string::npos) continue;
    settings.values_[trimmed(text.substr(0, eq))] = trimmed(text.substr(eq + 1));
  }
  return settings;
}

std::optional<std::string> SettingsFile::get(const std::string& name) const {
  const auto it = values_.find(name);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

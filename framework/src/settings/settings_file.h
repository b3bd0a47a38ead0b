// A settings file of "name=value" lines, such as "quillmar.conf" in the
// working directory. Lines starting with "#" and lines without "=" are
// skipped; spaces and tabs around names and values are dropped.
#pragma once

#include <map>
#include <optional>
#include <string>

class SettingsFile {
 public:
  // A missing or unreadable file gives an empty set of settings.
  static SettingsFile load(const std::string& path);
  std::optional<std::string> get(const std::string& name) const;

 private:
  std::map<std::string, std::string> values_;
};

/*
 * Returns the resource database key from the environment or the settings file; an empty "res_key"
 * line yields no key rather than an empty string, so callers never get an empty key.
 */
#include "res_key.h"

#include <cstdlib>

#include "settings_file.h"

const char* const kSettingsFileName = "quillmar.conf";

std::optional<std::string> resourceDbKey() {
  if (const char* fromEnvironment = std::getenv("QUILLMAR_RES_KEY"); fromEnvironment && *fromEnvironment)
    return std::string(fromEnvironment);
  auto fromFile = SettingsFile::load(kSettingsFileName).get("res_key");
  if (fromFile && fromFile->empty()) return std::nullopt;
  return fromFile;
}

/*
 * Looks up an address by environment variable, then by the settings file, rereading the file each
 * call and treating an empty value at either step as absent.
 */
#include "service_address.h"

#include <cstdlib>

#include "res_key.h"
#include "settings_file.h"

std::optional<std::string> configuredAddress(const char* environmentName, const char* settingName) {
  if (const char* env = std::getenv(environmentName); env && *env) return std::string(env);
  if (auto value = SettingsFile::load(kSettingsFileName).get(settingName); value && !value->empty()) return value;
  return std::nullopt;
}

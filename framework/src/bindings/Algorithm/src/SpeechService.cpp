#include "Algorithm/SpeechService.h"

#include <cstdlib>

#include "res_key.h"
#include "settings_file.h"

std::string SpeechService::configuredHost() {
  if (const char* env = std::getenv("QUILLMAR_SPEECH_HOST"); env && *env) return env;
  if (auto host = SettingsFile::load(kSettingsFileName).get("speech_host"); host && !host->empty()) return *host;
  return "127.0.0.1:8080";
}

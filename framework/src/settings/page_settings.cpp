#include "page_settings.h"

#include "res_key.h"
#include "service_address.h"
#include "settings_file.h"

namespace {

struct PageSetting {
  const char* fileName;  // in quillmar.conf
  const char* pageName;  // in the map the pages get
  // Addresses may come from the environment instead (a local run points
  // the client at its own services without touching the settings file).
  const char* environmentName = nullptr;
};

// Only these reach the pages: the key of "res" stays with the window
// process.
constexpr PageSetting kPageSettings[] = {
    {"aes_key", "AES_KEY"},
    {"aes_iv", "AES_IV"},
    {"log_password", "LOG_PASSWORD"},
    {"english_db_password", "ENGLISH_DB_PASSWORD"},
    {"composition_db_password", "COMPOSITION_DB_PASSWORD"},
    {"online_url_production", "ONLINE_URL_PRODUCTION", "QUILLMAR_ONLINE_URL_PRODUCTION"},
    {"online_url_development", "ONLINE_URL_DEVELOPMENT", "QUILLMAR_ONLINE_URL_DEVELOPMENT"},
    {"debug", "DEBUG"},
    {"word_sound_password", "WORD_SOUND_PASSWORD"},
    {"word_sound_url", "WORD_SOUND_URL", "QUILLMAR_WORD_SOUND_URL"},
    // how long a lesson video waits before its background download
    {"video_download_delay_ms", "VIDEO_DOWNLOAD_DELAY_MS"},
};

}  // namespace

std::vector<std::pair<std::string, std::string>> pageSettings() {
  const SettingsFile file = SettingsFile::load(kSettingsFileName);
  std::vector<std::pair<std::string, std::string>> settings;
  for (const auto& s : kPageSettings) {
    auto value = s.environmentName ? configuredAddress(s.environmentName, s.fileName) : file.get(s.fileName);
    if (value) settings.emplace_back(s.pageName, *value);
  }
  return settings;
}

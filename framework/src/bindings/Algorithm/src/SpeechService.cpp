/*
 * Reads the speech host and the text-to-speech timeout from configuration, looked up by an
 * environment name and a setting name, with built-in defaults.
 */
#include "Algorithm/SpeechService.h"

#include <cstdlib>

#include "service_address.h"

std::string SpeechService::configuredHost() {
  return configuredAddress("QUILLMAR_SPEECH_HOST", "speech_host").value_or("127.0.0.1:8080");
}

std::chrono::milliseconds SpeechService::configuredTtsTimeout() {
  auto text = configuredAddress("QUILLMAR_SPEECH_TTS_TIMEOUT", "speech_tts_timeout");
  if (!text) return kTtsTimeout;
  char* end = nullptr;
  // Base 10, with end at the first character not parsed: "30" gives 30 seconds, while "30s" or
  // anything above one day keeps the default.
  long seconds = std::strtol(text->c_str(), &end, 10);
  // A setting that is not a positive whole number keeps the default.
  if (*end != '\0' || seconds <= 0 || seconds > 24 * 3600) return kTtsTimeout;
  return std::chrono::seconds(seconds);
}

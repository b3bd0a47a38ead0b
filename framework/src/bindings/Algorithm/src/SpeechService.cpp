#include "Algorithm/SpeechService.h"

#include "service_address.h"

std::string SpeechService::configuredHost() {
  return configuredAddress("QUILLMAR_SPEECH_HOST", "speech_host").value_or("127.0.0.1:8080");
}

// Where the speech service is: QUILLMAR_SPEECH_HOST in the environment when
// set, else "speech_host" in "quillmar.conf" of the working directory, else
// 127.0.0.1:8080. A host:port; plain HTTP.
#pragma once

#include <chrono>
#include <string>

struct SpeechService {
  static constexpr const char* kSayPath = "/api/tts/say";
  static constexpr const char* kAsrPath = "/api/tts/asr";
  // Recognition waits at most this long. Synthesis is bounded too, so that
  // a dead host cannot hold a worker for ever, but far above what a long
  // text takes (a 4,800-character passage is spoken by the stand-in in
  // under a second).
  static constexpr std::chrono::milliseconds kAsrTimeout{5000};
  static constexpr std::chrono::milliseconds kTtsTimeout{60000};

  static std::string configuredHost();
  // "speech_tts_timeout" (whole seconds, QUILLMAR_SPEECH_TTS_TIMEOUT in the
  // environment), else kTtsTimeout.
  static std::chrono::milliseconds configuredTtsTimeout();
  std::string host;  // host:port
  std::chrono::milliseconds ttsTimeout = kTtsTimeout;
  std::string url(const char* path) const { return "http://" + host + path; }
};

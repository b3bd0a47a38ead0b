// The PCM of a RIFF/WAVE clip and the format its header declares.
#pragma once

#include <cstdint>

#include "System.Media/PcmFormat.h"

struct WavClip {
  System::Media::PcmFormat format;
  const uint8_t* pcm = nullptr;
  uint32_t length = 0;
};

// The tags that mark data as a WAV clip: longer than 31 bytes, "RIFF" at 0
// and "WAVE" at 8.
bool looksLikeWav(const uint8_t* data, uint32_t length);

// Reads the "fmt " and "data" chunks; false when the clip is not 8- or
// 16-bit integer PCM or a chunk is missing or cut short (the data chunk is
// clamped to what is there).
bool parseWav(const uint8_t* data, uint32_t length, WavClip* clip);

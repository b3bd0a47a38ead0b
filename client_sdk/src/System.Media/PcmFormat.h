#pragma once

#include <cstdint>

namespace System {
namespace Media {

// Interleaved PCM: signed 16-bit samples when bits is 16, unsigned 8-bit
// when it is 8.
struct PcmFormat {
  int32_t sampleRate = 0;
  uint16_t bitsPerSample = 16;
  uint16_t channels = 2;

  bool operator==(const PcmFormat& other) const {
    return sampleRate == other.sampleRate && bitsPerSample == other.bitsPerSample && channels == other.channels;
  }
  bool operator!=(const PcmFormat& other) const { return !(*this == other); }
  int32_t bytesPerFrame() const { return channels * bitsPerSample / 8; }
};

}  // namespace Media
}  // namespace System

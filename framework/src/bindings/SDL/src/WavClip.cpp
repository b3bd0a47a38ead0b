/*
 * Recognises a RIFF/WAVE clip and locates its PCM in place by walking the chunks after the 12-byte
 * RIFF header. The pcm pointer it fills in points into the caller's buffer, which must outlive the
 * clip.
 */
#include "sdl-audio/WavClip.h"

#include <cstring>

namespace {

// p[3] is widened before the 24-bit shift, because as a promoted int the shift would overflow for
// bytes of 0x80 and above.
uint32_t le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace

bool looksLikeWav(const uint8_t* data, uint32_t length) {
  return data != nullptr && length > 31 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WAVE", 4) == 0;
}

bool parseWav(const uint8_t* data, uint32_t length, WavClip* clip) {
  if (!looksLikeWav(data, length)) return false;
  bool haveFormat = false;
  uint32_t at = 12;
  while (at + 8 <= length) {
    const uint8_t* chunk = data + at;
    const uint32_t size = le32(chunk + 4);
    const uint32_t body = at + 8;
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      // The fields read are the encoding at offset 0, channels at 2, rate at 4 and bits per sample
      // at 14 of the chunk body.
      if (size < 16 || body + 16 > length) return false;
      const uint16_t encoding = le16(data + body);
      const uint16_t channels = le16(data + body + 2);
      const uint32_t rate = le32(data + body + 4);
      const uint16_t bits = le16(data + body + 14);
      // 1 is integer PCM; 0xFFFE (extensible) carries integer PCM here too.
      if ((encoding != 1 && encoding != 0xFFFE) || (bits != 8 && bits != 16) || channels == 0 || channels > 8 ||
          rate == 0 || rate > 384000)
        return false;
      clip->format.sampleRate = static_cast<int32_t>(rate);
      clip->format.bitsPerSample = bits;
      clip->format.channels = channels;
      haveFormat = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      // A data chunk that comes before any fmt chunk fails the whole parse.
      if (!haveFormat) return false;
      const uint32_t available = length - body;
      // A declared size beyond the buffer is clamped, then cut to whole frames; with 4-byte
      // frames, 1001 bytes become 1000.
      uint32_t bytes = size < available ? size : available;
      bytes -= bytes % static_cast<uint32_t>(clip->format.bytesPerFrame());
      clip->pcm = data + body;
      clip->length = bytes;
      return bytes > 0;
    }
    // A non-data chunk that runs past the end of the buffer ends the parse with false.
    if (size > length - body) return false;
    // Chunks are padded to an even length, so after a 7-byte chunk the next one starts 8 bytes
    // past its body.
    at = body + size + (size & 1);
  }
  return false;
}

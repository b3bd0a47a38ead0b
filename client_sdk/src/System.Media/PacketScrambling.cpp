#include "PacketScrambling.h"

namespace System {
namespace Media {

namespace {

struct Region {
  int begin;
  int end;
};

// Audio leaves its first two bytes alone so that a scrambled AAC packet
// never looks like an ADTS header to a muxer; video starts past the first
// NAL length and header.
constexpr Region kAudioRegion{2, 34};
constexpr Region kVideoRegion{8, 136};

uint8_t keyAt(int offset) { return static_cast<uint8_t>(0x9E + 0x3B * offset); }

}  // namespace

void scramblePacket(PacketKind kind, uint8_t* data, int size) {
  if (data == nullptr || size <= 0) return;
  const Region region = kind == PacketKind::Audio ? kAudioRegion : kVideoRegion;
  const int end = region.end < size ? region.end : size;
  for (int i = region.begin; i < end; ++i) data[i] ^= keyAt(i);
}

}  // namespace Media
}  // namespace System

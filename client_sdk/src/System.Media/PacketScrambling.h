#pragma once

#include <cstdint>

namespace System {
namespace Media {

// The transformation of stored lesson videos (docs/lesson-video-scrambling.md):
// a fixed part of each audio and video packet is XORed with a key stream. It
// is its own inverse, so the same call scrambles and descrambles. Regions
// are clamped to the packet's size.
enum class PacketKind { Audio, Video };

void scramblePacket(PacketKind kind, uint8_t* data, int size);

}  // namespace Media
}  // namespace System

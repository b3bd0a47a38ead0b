// The memory and the messages that a page's picture surface shares between
// the web process (writer) and the window process (painter): a header page
// of counters and slot states, then picture slots of B, G, R, X rows. The
// window process trusts nothing in it beyond its own bounds checks.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace engine::surface {

constexpr uint32_t kSlots = 3;  // one on screen, one waiting, one being written
constexpr int32_t kMaxWidth = 3840;
constexpr int32_t kMaxHeight = 2160;
constexpr size_t kSlotBytes = size_t(kMaxWidth) * kMaxHeight * 4;
constexpr size_t kHeaderBytes = 4096;
constexpr size_t kRingBytes = kHeaderBytes + kSlots * kSlotBytes;

enum slot_state : uint32_t { slot_free = 0, slot_writing = 1, slot_ready = 2 };

struct ring_header {
  std::atomic<uint32_t> state[kSlots];
  std::atomic<uint64_t> shown;    // painted by the window process
  std::atomic<uint64_t> skipped;  // replaced before painting, either side
};
static_assert(sizeof(ring_header) <= kHeaderBytes, "the header fits its page");
static_assert(std::atomic<uint32_t>::is_always_lock_free && std::atomic<uint64_t>::is_always_lock_free,
              "counters shared between processes must be lock-free");

inline uint8_t* slot_pixels(void* ring, uint32_t slot) {
  return static_cast<uint8_t*>(ring) + kHeaderBytes + size_t(slot) * kSlotBytes;
}

constexpr uint32_t kMaxClips = 16;

// One packet on the surface's socket (web process to window process).
struct message {
  enum kind_t : uint32_t { picture = 1, place = 2 } kind;
  // picture: its slot and size
  uint32_t slot;
  int32_t width, height;
  // place: the element's box in the view (CSS pixels), the part of it that
  // shows (none: width 0), and the parts of that the page draws above the
  // pictures
  int32_t box[4];
  int32_t shows[4];
  uint32_t clip_count;
  int32_t clips[kMaxClips][4];
};

}  // namespace engine::surface

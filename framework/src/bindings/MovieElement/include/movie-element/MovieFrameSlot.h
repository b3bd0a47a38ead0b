// Hands pictures from the player's video thread to the page's painter: the
// newest pictures wait here under a lock until the next animation frames
// take them. Two may wait, because the player's catch-up rule can hand two
// pictures within one animation frame; a third replaces the oldest. Counts
// what was painted and what was replaced before it could be.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "System.Media/PictureFrame.h"
#include "movie-element/PictureRepeat.h"

namespace movie_element {

struct SlotPicture {
  int32_t width = 0;
  int32_t height = 0;
  int64_t timestampMs = 0;
  std::vector<uint8_t> rgba;  // R, G, B, A, rows packed: what a canvas takes
};

struct SlotCounts {
  uint64_t delivered = 0;  // distinct pictures handed in
  uint64_t shown = 0;      // taken by the painter
  uint64_t skipped = 0;    // replaced before the painter took them
};

class MovieFrameSlot {
 public:
  // Video thread: keeps a copy of the picture (converted to RGBA). The same
  // picture handed again (a paused player: same playback, time and size)
  // is no new picture. True when the
  // picture found the slot empty: the painter, which sleeps while nothing
  // waits, must be woken.
  bool put(const System::Media::PictureFrame& frame);
  // Painter: the oldest waiting picture it has not taken yet.
  bool take(SlotPicture* picture);
  // Painter: another picture waits after the one taken (no wake-up comes
  // for it).
  bool waiting() const;
  SlotCounts counts() const;
  void reset();

 private:
  mutable std::mutex lock_;
  static constexpr size_t kDepth = 2;
  std::deque<SlotPicture> waiting_;
  // Storage of pictures taken or replaced, reused (at most a few: one
  // converting, two waiting, one painted).
  std::vector<std::vector<uint8_t>> spares_;
  PictureRepeat repeat_;
  SlotCounts counts_;
};

}  // namespace movie_element

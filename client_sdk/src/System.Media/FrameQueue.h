#pragma once

#include <cstdint>
#include <deque>
#include <mutex>

struct AVFrame;

namespace System {
namespace Media {

// First-in, first-out queue of decoded frames, filled by the source thread
// and drained by the video thread or the sound device's thread. Owns the
// frames it holds.
class FrameQueue {
 public:
  FrameQueue() = default;
  ~FrameQueue();
  FrameQueue(const FrameQueue&) = delete;
  FrameQueue& operator=(const FrameQueue&) = delete;

  void push(AVFrame* frame);
  // The oldest frame, now the caller's, or null when empty. `clears`, when
  // given, gets how many times the queue had been emptied as it was taken:
  // a frame taken after a clear was queued after it.
  AVFrame* pop(uint64_t* clears = nullptr);
  // Frees the frames held, and counts the clear.
  void clear();
  uint64_t clears() const;
  size_t size() const;
  // Sample frames of the queued audio frames: bounds how far audio decoding
  // runs ahead of the device.
  int64_t samples() const;

 private:
  mutable std::mutex lock_;
  std::deque<AVFrame*> frames_;
  int64_t samples_ = 0;
  uint64_t clears_ = 0;
};

}  // namespace Media
}  // namespace System

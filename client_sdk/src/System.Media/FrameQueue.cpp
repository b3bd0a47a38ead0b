/*
 * A mutex-guarded deque of frame pointers, with a running sample total and a count of clears.
 * Every member takes the lock, so push, pop and clear may come from different threads.
 */
#include "FrameQueue.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace System {
namespace Media {

FrameQueue::~FrameQueue() { clear(); }

void FrameQueue::push(AVFrame* frame) {
  std::lock_guard<std::mutex> hold(lock_);
  // samples_ gains nb_samples here and loses the same amount in pop, so it stays the sum over
  // queued frames until clear zeroes it.
  samples_ += frame->nb_samples;
  frames_.push_back(frame);
}

AVFrame* FrameQueue::pop(uint64_t* clears) {
  std::lock_guard<std::mutex> hold(lock_);
  // Read under the same lock as the pop, so the count matches the frame taken.
  if (clears != nullptr) *clears = clears_;
  if (frames_.empty()) return nullptr;
  AVFrame* frame = frames_.front();
  frames_.pop_front();
  samples_ -= frame->nb_samples;
  return frame;
}

void FrameQueue::clear() {
  std::lock_guard<std::mutex> hold(lock_);
  for (AVFrame* frame : frames_) av_frame_free(&frame);
  frames_.clear();
  samples_ = 0;
  ++clears_;
}

uint64_t FrameQueue::clears() const {
  std::lock_guard<std::mutex> hold(lock_);
  return clears_;
}

size_t FrameQueue::size() const {
  std::lock_guard<std::mutex> hold(lock_);
  return frames_.size();
}

int64_t FrameQueue::samples() const {
  std::lock_guard<std::mutex> hold(lock_);
  return samples_;
}

}  // namespace Media
}  // namespace System

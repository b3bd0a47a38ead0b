/*
 * Turns the video thread's decoded frame into packed BGRA only when a sink asks for it. convert()
 * just records the frame and its time, rebuilding the swscale context when the size or format
 * changes. bgra() converts once per frame into the reused buffer. drawBgra() scales straight into
 * a sink's memory at another size through a second context. picture() hands the scaler itself out
 * as the frame's source.
 */
#include "PictureScaler.h"

#include <atomic>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace System {
namespace Media {

PictureScaler::~PictureScaler() { release(); }

// The counter is shared by every scaler in the process and the first call yields 1, so each scaler
// gets its own nonzero playback id.
uint64_t PictureScaler::nextPlayback() {
  static std::atomic<uint64_t> last{0};
  return ++last;
}

void PictureScaler::release() {
  sws_freeContext(sws_);
  sws_ = nullptr;
  sws_freeContext(sizedSws_);
  sizedSws_ = nullptr;
  // The frame is not owned; clearing it makes bgra and drawBgra answer null or false until the
  // next convert.
  frame_ = nullptr;
  converted_ = false;
  pixels_.clear();
  pixels_.shrink_to_fit();
}

bool PictureScaler::prepare(int width, int height, int pixelFormat) {
  release();
  if (width <= 0 || height <= 0 || pixelFormat < 0) return false;
  sws_ = sws_getContext(width, height, static_cast<AVPixelFormat>(pixelFormat), width, height, AV_PIX_FMT_BGRA,
                        SWS_BICUBIC, nullptr, nullptr, nullptr);
  if (sws_ == nullptr) return false;
  width_ = width;
  height_ = height;
  pixelFormat_ = pixelFormat;
  pixels_.assign(static_cast<size_t>(width) * 4 * height, 0);
  return true;
}

bool PictureScaler::convert(const AVFrame* frame, int64_t timestampMs) {
  timestampMs_ = timestampMs;
  // Cleared before any re-prepare, so a failed prepare leaves no old frame paired with a
  // mismatched context.
  frame_ = nullptr;
  converted_ = false;
  // A stream may change size or format mid-way: follow it.
  if (sws_ == nullptr || frame->width != width_ || frame->height != height_ || frame->format != pixelFormat_) {
    if (!prepare(frame->width, frame->height, frame->format)) return false;
  }
  frame_ = frame;
  return true;
}

const uint8_t* PictureScaler::bgra() {
  if (frame_ == nullptr) return nullptr;
  if (!converted_) {
    uint8_t* planes[4] = {pixels_.data(), nullptr, nullptr, nullptr};
    int strides[4] = {width_ * 4, 0, 0, 0};
    // On failure converted_ stays false, so the next ask retries.
    if (sws_scale(sws_, frame_->data, frame_->linesize, 0, height_, planes, strides) <= 0) return nullptr;
    converted_ = true;
  }
  return pixels_.data();
}

bool PictureScaler::drawBgra(uint8_t* out, int32_t width, int32_t height) {
  if (frame_ == nullptr || out == nullptr || width <= 0 || height <= 0) return false;
  SwsContext* sws = sws_;
  if (width != width_ || height != height_) {
    // The source side is always the frame's own size and format; the cached context is reused
    // while the sink's size is unchanged.
    sizedSws_ = sws_getCachedContext(sizedSws_, width_, height_, static_cast<AVPixelFormat>(pixelFormat_), width, height,
                                     AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (sizedSws_ == nullptr) return false;
    sws = sizedSws_;
  }
  uint8_t* planes[4] = {out, nullptr, nullptr, nullptr};
  int strides[4] = {width * 4, 0, 0, 0};
  return sws_scale(sws, frame_->data, frame_->linesize, 0, height_, planes, strides) == height;
}

PictureFrame PictureScaler::picture() {
  PictureFrame picture;
  picture.width = width_;
  picture.height = height_;
  picture.size = static_cast<int32_t>(pixels_.size());
  // Without a taken frame the source is null, so pixels() yields null.
  picture.source = frame_ != nullptr ? this : nullptr;
  picture.timestampMs = timestampMs_;
  picture.playback = playback_;
  return picture;
}

}  // namespace Media
}  // namespace System

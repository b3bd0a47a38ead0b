#pragma once

#include <cstdint>
#include <vector>

#include "PictureFrame.h"

struct AVFrame;
struct SwsContext;

namespace System {
namespace Media {

// Converts decoded pictures into one reused BGRA picture with packed rows.
class PictureScaler {
 public:
  PictureScaler() = default;
  ~PictureScaler();
  PictureScaler(const PictureScaler&) = delete;
  PictureScaler& operator=(const PictureScaler&) = delete;

  bool prepare(int width, int height, int pixelFormat);
  // Converts the frame (stamped with its time in ms); false when it cannot.
  bool convert(const AVFrame* frame, int64_t timestampMs);
  PictureFrame picture() const;
  void release();

 private:
  SwsContext* sws_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  int pixelFormat_ = -1;
  // Rows packed at width * 4 bytes: a sink reads the picture without a
  // stride, so FFmpeg's row padding must not reach it.
  std::vector<uint8_t> pixels_;
  int64_t timestampMs_ = 0;
  // One scaler serves one playback (the video thread's own).
  const uint64_t playback_ = nextPlayback();
  static uint64_t nextPlayback();
};

}  // namespace Media
}  // namespace System

#pragma once

#include <cstdint>
#include <vector>

#include "PictureFrame.h"

struct AVFrame;
struct SwsContext;

namespace System {
namespace Media {

// Holds the video thread's current decoded picture and converts it to BGRA
// with packed rows when a sink asks: at the picture's own size into one
// reused buffer, or at a sink's size straight into the sink's memory.
class PictureScaler : public PictureSource {
 public:
  PictureScaler() = default;
  ~PictureScaler() override;
  PictureScaler(const PictureScaler&) = delete;
  PictureScaler& operator=(const PictureScaler&) = delete;

  bool prepare(int width, int height, int pixelFormat);
  // Takes the frame (stamped with its time in ms) as the current picture;
  // the frame must outlive its use through picture(). False when its size
  // or format cannot be converted.
  bool convert(const AVFrame* frame, int64_t timestampMs);
  // The current picture, converted when a sink asks for its pixels.
  PictureFrame picture();
  void release();

  const uint8_t* bgra() override;
  bool drawBgra(uint8_t* out, int32_t width, int32_t height) override;

 private:
  SwsContext* sws_ = nullptr;
  SwsContext* sizedSws_ = nullptr;  // to a sink's size
  const AVFrame* frame_ = nullptr;
  bool converted_ = false;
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

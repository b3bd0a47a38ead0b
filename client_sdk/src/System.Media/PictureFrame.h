#pragma once

#include <cstdint>

namespace System {
namespace Media {

// One picture handed to a picture sink: 32 bits per pixel in B, G, R, A byte
// order, top row first, rows packed (size is width * 4 * height).
struct PictureFrame {
  int32_t width = 0;
  int32_t height = 0;
  int32_t size = 0;
  const uint8_t* data = nullptr;
};

}  // namespace Media
}  // namespace System

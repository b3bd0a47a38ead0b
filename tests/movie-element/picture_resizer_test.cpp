#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "movie-element/PictureResizer.h"

namespace {

// A picture of four coloured quarters (B, G, R, A).
std::vector<uint8_t> quarters(int width, int height) {
  static const uint8_t colours[4][4] = {{200, 30, 30, 255}, {30, 200, 30, 255}, {30, 30, 200, 255}, {230, 230, 230, 255}};
  std::vector<uint8_t> out(size_t(width) * height * 4);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint8_t* c = colours[(y * 2 / height) * 2 + x * 2 / width];
      std::copy(c, c + 4, &out[(size_t(y) * width + x) * 4]);
    }
  return out;
}

}  // namespace

// Every size the element's box may take: smaller, larger, odd widths (rows
// packed, no padding), the picture's own. The output buffer is exactly the
// box's size, so a write past it shows under the address sanitizer.
TEST(PictureResizer, FillsTheBoxWithThePictureAndNothingBeyond) {
  struct Case {
    int width, height, outWidth, outHeight;
  };
  const Case cases[] = {{1280, 720, 640, 360}, {320, 240, 853, 481}, {854, 480, 854, 480}, {640, 360, 17, 9}};
  movie_element::PictureResizer resizer;  // one resizer for all: its context follows the sizes
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " to " << c.outWidth << "x" << c.outHeight);
    const std::vector<uint8_t> in = quarters(c.width, c.height);
    std::vector<uint8_t> out(size_t(c.outWidth) * c.outHeight * 4);
    ASSERT_TRUE(resizer.resize(in.data(), c.width, c.height, out.data(), c.outWidth, c.outHeight));
    const std::vector<uint8_t> expected = quarters(c.outWidth, c.outHeight);
    // The middle of each quarter keeps its colour (edges blend).
    for (int qy = 0; qy < 2; ++qy)
      for (int qx = 0; qx < 2; ++qx) {
        const size_t i = (size_t(c.outHeight * (2 * qy + 1) / 4) * c.outWidth + c.outWidth * (2 * qx + 1) / 4) * 4;
        for (int channel = 0; channel < 3; ++channel)
          EXPECT_LE(std::abs(int(out[i + channel]) - int(expected[i + channel])), 3) << qx << "," << qy;
      }
  }
}

TEST(PictureResizer, RefusesEmptySizes) {
  movie_element::PictureResizer resizer;
  uint8_t pixel[4] = {};
  EXPECT_FALSE(resizer.resize(pixel, 0, 1, pixel, 1, 1));
  EXPECT_FALSE(resizer.resize(pixel, 1, 1, pixel, 1, 0));
}

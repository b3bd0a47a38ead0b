// The share codes of the local API service: real PNG pictures whose QR code
// reads back as the address (zbarimg), for short and long addresses, and a
// refusal for a text no QR code can hold.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include <unistd.h>

#include "share_methods.h"

namespace {

uint32_t be32(const std::string& s, size_t at) {
  return (uint32_t(uint8_t(s[at])) << 24) | (uint32_t(uint8_t(s[at + 1])) << 16) | (uint32_t(uint8_t(s[at + 2])) << 8) |
         uint32_t(uint8_t(s[at + 3]));
}

// What zbarimg reads from the picture.
std::string read_back(const std::string& png) {
  char path[] = "/tmp/qm-share-XXXXXX.png";
  const int fd = mkstemps(path, 4);
  if (fd < 0) return "mkstemps failed";
  close(fd);
  std::ofstream(path, std::ios::binary) << png;
  const std::string command = std::string("zbarimg --raw -q ") + path;
  std::unique_ptr<FILE, decltype(&pclose)> pipe(popen(command.c_str(), "r"), &pclose);
  std::string out;
  std::array<char, 512> buffer;
  while (pipe && fgets(buffer.data(), buffer.size(), pipe.get())) out += buffer.data();
  pipe.reset();
  std::remove(path);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

TEST(ApiServiceShare, QrCodesAreRealPicturesOfTheAddress) {
  const std::string addresses[] = {
      "http://127.0.0.1:50052/#/lea_app/tests?id=1&styleType=1",
      "http://127.0.0.1:50052/#/lea_app/tests?id=" + std::string(600, '9') + "&styleType=1",
      "http://127.0.0.1/词汇?id=7",
  };
  for (const auto& address : addresses) {
    SCOPED_TRACE(address.substr(0, 60));
    const std::string png = api_service::qr_code_png(address);
    ASSERT_GT(png.size(), 33u);
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    const uint32_t width = be32(png, 16), height = be32(png, 20);
    EXPECT_EQ(width, height);
    // 8 pixels a module, 21 + 4n modules and 4 of quiet zone each side
    EXPECT_EQ(width % 8, 0u);
    EXPECT_EQ((width / 8 - 8 - 21) % 4, 0u);
    EXPECT_EQ(png.substr(png.size() - 8, 4), "IEND");
    EXPECT_EQ(read_back(png), address);
  }
}

TEST(ApiServiceShare, TextBeyondTheLargestCodeIsRefused) {
  EXPECT_THROW(api_service::qr_code_png(std::string(5000, 'x')), std::runtime_error);
}

}  // namespace

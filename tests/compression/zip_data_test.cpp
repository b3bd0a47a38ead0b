// zlib-format data of ZipImpl, limited to 1 MiB results.
#include <gtest/gtest.h>
#include <zlib.h>

#include "System.Compression/ZipImpl.h"

using System::Compression::ZipImpl;

// Bytes of i*7 mod 251 repeat every 251 bytes, so the buffer of exactly kMaxDataResult bytes
// compresses well and any misplaced byte shows in the comparison.
TEST(ZipData, RoundTripAndTheOneMebibyteLimit) {
  std::vector<uint8_t> plain(ZipImpl::kMaxDataResult);
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = uint8_t(i * 7 % 251);
  std::vector<uint8_t> packed, back;
  ASSERT_EQ(ZipImpl().compress(plain.data(), plain.size(), packed).code, 0);
  // 0x78 is the usual first byte of a zlib header for deflate with a 32 KiB window, so the result
  // is zlib-wrapped deflate.
  EXPECT_EQ(packed[0], 0x78);  // zlib wrapper
  auto r = ZipImpl().decompress(packed.data(), packed.size(), back);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.message, "Success");
  EXPECT_EQ(back, plain);

  // One byte more than fits the result buffer.
  plain.push_back(1);
  // zlib's own compress builds the oversized stream, and compressBound gives the worst-case packed
  // size it may need.
  std::vector<uint8_t> bigger(compressBound(plain.size()));
  uLongf n = bigger.size();
  ASSERT_EQ(compress(bigger.data(), &n, plain.data(), plain.size()), Z_OK);
  // Seeded with 9 so the check below shows that a failed decompress leaves the output as it was.
  std::vector<uint8_t> out = {9};
  r = ZipImpl().decompress(bigger.data(), n, out);
  EXPECT_EQ(r.code, -1);
  EXPECT_EQ(r.message, "Failure");
  EXPECT_EQ(out, std::vector<uint8_t>{9});

  const uint8_t junk[] = {1, 2, 3};
  EXPECT_EQ(ZipImpl().decompress(junk, sizeof junk, out).message, "Failure");
  EXPECT_EQ(ZipImpl().compressFile("a", "b").message, "Failure");
}

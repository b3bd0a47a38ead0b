/*
 * Checks AESImpl against the openssl and coreutils base64 command-line tools: AES-128-CBC with
 * PKCS #7 padding, ciphertext written as base64 in lines of 72 characters. Each round trip goes
 * both ways, our text through openssl decryption and openssl output through ours, for plaintext
 * lengths around block edges. The other tests pin edge behaviour: empty input, key and vector cut
 * to 16 bytes, results appended to the output string, error messages passed on from the cipher
 * library, overloads without key or vector, and short keys refused.
 */
#include <gtest/gtest.h>

#include "ShellCommand.h"
#include "System.Security.Cryptopp/AESImpl.h"

using System::Runtime::IError;
using System::Security::Cryptography::Cryptopp::AESImpl;
using namespace crypto_test;

namespace {

// Sixteen-byte key and vector as raw bytes; hex() turns them into the hex form that openssl's -K
// and -iv take.
const std::string kKey = "0123456789abcdef";
const std::string kIv = "fedcba9876543210";

std::string opensslEnc(const std::string& key, const std::string& iv) {
  // With -K and -iv given, openssl uses them directly instead of deriving them from a password.
  return "openssl enc -aes-128-cbc -K " + hex(key) + " -iv " + hex(iv);
}

}  // namespace

// Ciphertext and its text form match openssl plus coreutils base64 -w 72
// byte for byte, in both directions.
TEST(AESImpl, MatchesOpensslBothWays) {
  struct Case {
    size_t plainLength;
    size_t cipherLength;  // PKCS #7 always adds 1 to 16 bytes
  };
  // Cipher length is (plain / 16 + 1) * 16: 16 gives 32, 54 gives 64, and 0 gives one whole
  // padding block of 16.
  const Case cases[] = {{0, 16}, {1, 16}, {15, 16}, {16, 32}, {17, 32}, {31, 32}, {54, 64}, {100, 112}, {1000, 1008}};
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE("plaintext bytes: " + std::to_string(c.plainLength));
    const std::string plain = sampleBytes(c.plainLength, static_cast<unsigned>(c.plainLength));
    const std::string plainFile = dir.write("plain.bin", plain);

    const std::string cipher =
        outputOf(dir, opensslEnc(kKey, kIv) + " -in " + plainFile + " -out " + dir.path("cipher.bin"), "cipher.bin");
    EXPECT_EQ(cipher.size(), c.cipherLength);
    const std::string expectedText =
        outputOf(dir, "base64 -w 72 " + dir.path("cipher.bin") + " > " + dir.path("cipher.txt"), "cipher.txt");

    AESImpl aes;
    std::string ours;
    IError e = aes.encrypt(plain, kKey, kIv, ours);
    EXPECT_EQ(e.code, 0);
    EXPECT_EQ(e.message, "");
    // Our text must equal base64's, final line feed included.
    EXPECT_EQ(ours, expectedText);

    // Our text through openssl's decryption gives the plaintext back.
    dir.write("ours.txt", ours);
    // base64 -d strips our line wrapping before openssl decrypts.
    const std::string back = outputOf(
        dir, "base64 -d " + dir.path("ours.txt") + " | " + opensslEnc(kKey, kIv) + " -d -out " + dir.path("back.bin"),
        "back.bin");
    EXPECT_EQ(back, plain);

    // openssl's ciphertext, wrapped or not, decrypts with ours.
    const std::string unwrapped =
        outputOf(dir, "base64 -w 0 " + dir.path("cipher.bin") + " > " + dir.path("flat.txt"), "flat.txt");
    for (const std::string& text : {expectedText, unwrapped}) {
      std::string decrypted;
      e = aes.decrypt(text, kKey, kIv, decrypted);
      EXPECT_EQ(e.code, 0) << e.message;
      EXPECT_EQ(decrypted, plain);
    }
  }
}

TEST(AESImpl, EmptyPlaintextIsOneBlockAndOneLine) {
  AESImpl aes;
  std::string text;
  ASSERT_EQ(aes.encrypt("", kKey, kIv, text).code, 0);
  // 16 cipher bytes encode to 24 base64 characters plus one line feed, 25 in all.
  ASSERT_EQ(text.size(), 25u);
  EXPECT_EQ(text.back(), '\n');
  std::string plain;
  EXPECT_EQ(aes.decrypt(text, kKey, kIv, plain).code, 0);
  EXPECT_EQ(plain, "");
}

// Only the first 16 bytes of key and vector count.
TEST(AESImpl, LongerKeyAndIvAreCut) {
  AESImpl aes;
  std::string exact, longer;
  ASSERT_EQ(aes.encrypt("some text", kKey, kIv, exact).code, 0);
  // Extra key and vector bytes are ignored, since the result equals the one made with exactly 16.
  ASSERT_EQ(aes.encrypt("some text", kKey + "XXXX", kIv + "YYYYYYYYYYYYYYYYYYYY", longer).code, 0);
  EXPECT_EQ(longer, exact);
}

TEST(AESImpl, AppendsToOutput) {
  AESImpl aes;
  std::string text;
  ASSERT_EQ(aes.encrypt("abc", kKey, kIv, text).code, 0);
  std::string out = "head:";
  ASSERT_EQ(aes.encrypt("abc", kKey, kIv, out).code, 0);
  // encrypt appends its text after what the output already holds.
  EXPECT_EQ(out, "head:" + text);
  out = "head:";
  ASSERT_EQ(aes.decrypt(text, kKey, kIv, out).code, 0);
  EXPECT_EQ(out, "head:abc");
}

TEST(AESImpl, RejectedCiphertextsCarryTheLibraryMessage) {
  TempDir dir;
  // A block whose plaintext ends in a zero byte cannot carry PKCS #7 padding.
  dir.write("zeros.bin", std::string(16, '\0'));
  // With -nopad the 16 zero bytes become one block whose decrypted last byte is 0, not a valid
  // PKCS #7 count of 1 to 16.
  const std::string badPadding = outputOf(
      dir, opensslEnc(kKey, kIv) + " -nopad -in " + dir.path("zeros.bin") + " | base64 -w 72 > " + dir.path("bad.txt"),
      "bad.txt");
  struct Case {
    std::string text;
    std::string message;
  };
  // Twenty A characters decode to 15 bytes, short of a whole block.
  const Case cases[] = {
      {"AAAAAAAAAAAAAAAAAAAA\n", "StreamTransformationFilter: ciphertext length is not a multiple of block size"},
      {badPadding, "StreamTransformationFilter: invalid PKCS #7 block padding found"},
  };
  AESImpl aes;
  for (const Case& c : cases) {
    std::string out;
    const IError e = aes.decrypt(c.text, kKey, kIv, out);
    EXPECT_EQ(e.code, -1);
    EXPECT_EQ(e.message, c.message);
  }
}

TEST(AESImpl, OverloadsWithoutKeyOrIvFail) {
  AESImpl aes;
  std::string out;
  struct Case {
    IError error;
    std::string message;
  };
  // Each overload lacking key or vector returns -1 with its own message, and none of them writes
  // to out.
  const Case cases[] = {
      {aes.encrypt("data", kKey, out), "not set key iv"},
      {aes.encrypt("data", out), "not set key, key iv"},
      {aes.decrypt("data", kKey, out), "not set key iv"},
      {aes.decrypt("data", out), "not set key and key iv"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.code, -1);
    EXPECT_EQ(c.error.message, c.message);
  }
  EXPECT_EQ(out, "");
}

// The cipher needs 16 bytes of each; shorter strings are refused before
// anything reads them.
TEST(AESImpl, ShortKeyOrIvIsRefused) {
  struct Case {
    std::string key;
    std::string iv;
    std::string message;
  };
  // With both too short the key is reported, so the key is checked before the vector.
  const Case cases[] = {
      {"", kIv, "key shorter than 16 bytes"},  {kKey.substr(0, 15), kIv, "key shorter than 16 bytes"},
      {kKey, "", "iv shorter than 16 bytes"},  {kKey, kIv.substr(0, 15), "iv shorter than 16 bytes"},
      {"k", "i", "key shorter than 16 bytes"},
  };
  AESImpl aes;
  std::string cipher;
  // A valid ciphertext makes decrypt fail only on the key and vector lengths.
  ASSERT_EQ(aes.encrypt("secret", kKey, kIv, cipher).code, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE("key " + std::to_string(c.key.size()) + " iv " + std::to_string(c.iv.size()));
    std::string out;
    IError e = aes.encrypt("secret", c.key, c.iv, out);
    EXPECT_EQ(e.code, -1);
    EXPECT_EQ(e.message, c.message);
    EXPECT_EQ(out, "");
    e = aes.decrypt(cipher, c.key, c.iv, out);
    EXPECT_EQ(e.code, -1);
    EXPECT_EQ(e.message, c.message);
    EXPECT_EQ(out, "");
  }
}

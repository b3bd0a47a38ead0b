#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "ShellCommand.h"
#include "System.Security.Cryptopp/AESImpl.h"
#include "System.Security.Cryptopp/RSAImpl.h"

using System::Runtime::IError;
using System::Security::Cryptography::PKCS1;
using System::Security::Cryptography::PKCS8;
using System::Security::Cryptography::Cryptopp::AESImpl;
using System::Security::Cryptography::Cryptopp::RSAImpl;
using namespace crypto_test;

namespace {

struct KeyPair {
  std::string name;
  std::string publicPem;
  std::string privatePem;
  std::string publicFile;
  std::string privateFile;
};

const char kPublicBegin[] = "-----BEGIN PUBLIC KEY-----\n";
const char kPublicEnd[] = "-----END PUBLIC KEY-----";
const char kPrivateBegin[] = "-----BEGIN PRIVATE KEY-----\n";
const char kPrivateEnd[] = "-----END PRIVATE KEY-----";

size_t blocksFor(size_t length, size_t piece) { return (length + piece - 1) / piece; }

class RSAImplTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    RSAImpl rsa;
    KeyPair ours{"generated here"};
    const IError e = rsa.generateKeyPair(1024, PKCS8, "", ours.publicPem, ours.privatePem);
    ASSERT_EQ(e.code, 0) << e.message;
    ours.publicFile = dir_->write("ours_pub.pem", ours.publicPem);
    ours.privateFile = dir_->write("ours_priv.pem", ours.privatePem);
    keys_.push_back(ours);

    keys_.push_back(opensslKey(1024, "openssl"));
  }
  static void TearDownTestSuite() {
    keys_.clear();
    delete dir_;
    dir_ = nullptr;
  }

  // A key made by openssl: PEM lines of 64 characters, a final line feed and
  // exponent 65537, none of which is how we write keys.
  static KeyPair opensslKey(int bits, const std::string& name) {
    KeyPair key{name};
    key.privateFile = dir_->path(name + "_priv.pem");
    key.publicFile = dir_->path(name + "_pub.pem");
    key.privatePem = outputOf(
        *dir_,
        "openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:" + std::to_string(bits) + " -out " + key.privateFile,
        name + "_priv.pem");
    key.publicPem =
        outputOf(*dir_, "openssl pkey -in " + key.privateFile + " -pubout -out " + key.publicFile, name + "_pub.pem");
    return key;
  }

  static std::string decodeWithCoreutils(const std::string& text) {
    dir_->write("in.txt", text);
    return outputOf(*dir_, "base64 -d " + dir_->path("in.txt") + " > " + dir_->path("in.bin"), "in.bin");
  }

  static std::string encodeWithCoreutils(const std::string& bytes) {
    dir_->write("out.bin", bytes);
    return outputOf(*dir_, "base64 -w 72 " + dir_->path("out.bin") + " > " + dir_->path("out.txt"), "out.txt");
  }

  // Runs openssl pkeyutl on every block of the given length and joins the results.
  static std::string pkeyutlBlocks(const std::string& bytes, size_t blockLength, const std::string& options) {
    std::string joined;
    for (size_t pos = 0; pos < bytes.size(); pos += blockLength) {
      dir_->write("block.bin", bytes.substr(pos, blockLength));
      joined += outputOf(*dir_,
                         "openssl pkeyutl " + options + " -pkeyopt rsa_padding_mode:pkcs1 -in " +
                             dir_->path("block.bin") + " -out " + dir_->path("result.bin"),
                         "result.bin");
    }
    return joined;
  }

  static TempDir* dir_;
  static std::vector<KeyPair> keys_;
};

TempDir* RSAImplTest::dir_ = nullptr;
std::vector<KeyPair> RSAImplTest::keys_;

// Begin line, Base64 lines of 72 characters, end line, nothing after it.
void expectPemLayout(const std::string& pem, const std::string& begin, const std::string& end) {
  ASSERT_GT(pem.size(), begin.size() + end.size());
  EXPECT_EQ(pem.substr(0, begin.size()), begin);
  EXPECT_EQ(pem.substr(pem.size() - end.size()), end);
  const std::string body = pem.substr(begin.size(), pem.size() - begin.size() - end.size());
  ASSERT_FALSE(body.empty());
  EXPECT_EQ(body.back(), '\n');
  size_t start = 0;
  for (size_t pos = body.find('\n'); pos != std::string::npos; pos = body.find('\n', start)) {
    if (pos + 1 < body.size())
      EXPECT_EQ(pos - start, 72u);
    else
      EXPECT_LE(pos - start, 72u);
    start = pos + 1;
  }
}

}  // namespace

TEST_F(RSAImplTest, GeneratedKeysArePemThatOpensslReads) {
  const KeyPair& ours = keys_[0];
  expectPemLayout(ours.publicPem, kPublicBegin, kPublicEnd);
  expectPemLayout(ours.privatePem, kPrivateBegin, kPrivateEnd);

  const CommandResult priv = runCommand("openssl pkey -in " + ours.privateFile + " -noout -text -check");
  EXPECT_EQ(priv.exitCode, 0) << priv.output;
  EXPECT_NE(priv.output.find("Private-Key: (1024 bit, 2 primes)"), std::string::npos) << priv.output;
  EXPECT_NE(priv.output.find("publicExponent: 17 (0x11)"), std::string::npos) << priv.output;
  EXPECT_NE(priv.output.find("Key is valid"), std::string::npos) << priv.output;

  const CommandResult pub = runCommand("openssl pkey -pubin -in " + ours.publicFile + " -noout -text");
  EXPECT_EQ(pub.exitCode, 0) << pub.output;
  EXPECT_NE(pub.output.find("Public-Key: (1024 bit)"), std::string::npos) << pub.output;
  EXPECT_NE(pub.output.find("Exponent: 17 (0x11)"), std::string::npos) << pub.output;

  const CommandResult privModulus = runCommand("openssl rsa -in " + ours.privateFile + " -noout -modulus");
  const CommandResult pubModulus = runCommand("openssl rsa -pubin -in " + ours.publicFile + " -noout -modulus");
  EXPECT_EQ(privModulus.exitCode, 0);
  EXPECT_EQ(privModulus.output, pubModulus.output);
}

// The pool mixes in the time, so a seed does not reproduce a key.
TEST_F(RSAImplTest, EqualSeedsGiveDifferentKeys) {
  RSAImpl rsa;
  std::string pub1, priv1, pub2, priv2;
  ASSERT_EQ(rsa.generateKeyPair(1024, PKCS1, "same seed", pub1, priv1).code, 0);
  ASSERT_EQ(rsa.generateKeyPair(1024, PKCS1, "same seed", pub2, priv2).code, 0);
  EXPECT_NE(priv1, priv2);
  EXPECT_NE(pub1, pub2);
}

TEST_F(RSAImplTest, RefusedKeySizesAreReportedAsFailure) {
  RSAImpl rsa;
  for (int32_t bits : {0, 15, -1, -1024, INT32_MIN}) {
    std::string pub = "keep", priv = "keep";
    const IError e = rsa.generateKeyPair(bits, PKCS1, "", pub, priv);
    EXPECT_EQ(e.code, -1) << bits;
    EXPECT_EQ(e.message, "InvertibleRSAFunction: specified modulus size is too small");
    EXPECT_EQ(pub, "keep");
    EXPECT_EQ(priv, "keep");
  }
}

// Ciphertext blocks of ours decrypt with openssl pkeyutl and openssl's with
// ours; pieces are at most 117 bytes, each giving one 128-byte block.
TEST_F(RSAImplTest, EncryptionInteroperatesWithOpenssl) {
  RSAImpl rsa;
  for (const KeyPair& key : keys_) {
    for (size_t length : {0, 1, 117, 118, 300}) {
      SCOPED_TRACE(key.name + " key, bytes: " + std::to_string(length));
      const std::string data = sampleBytes(length, static_cast<unsigned>(length) + 11);

      std::string text = "cleared first";
      IError e = rsa.encrypt(data, key.publicPem, text);
      ASSERT_EQ(e.code, 0) << e.message;
      EXPECT_EQ(e.message, "");
      if (length == 0) {
        EXPECT_EQ(text, "");
        continue;
      }
      EXPECT_EQ(text.back(), '\n');
      const std::string cipher = decodeWithCoreutils(text);
      EXPECT_EQ(cipher.size(), 128 * blocksFor(length, 117));
      EXPECT_EQ(pkeyutlBlocks(cipher, 128, "-decrypt -inkey " + key.privateFile), data);

      const std::string theirs = pkeyutlBlocks(data, 117, "-encrypt -pubin -inkey " + key.publicFile);
      std::string plain = "cleared first";
      e = rsa.decrypt(encodeWithCoreutils(theirs), key.privatePem, plain);
      ASSERT_EQ(e.code, 0) << e.message;
      EXPECT_EQ(plain, data);
    }
  }
}

// A private key encrypts through its public part.
TEST_F(RSAImplTest, PrivateKeyEncryptsWithItsPublicPart) {
  RSAImpl rsa;
  const KeyPair& key = keys_[0];
  const std::string data = "private key encryption";
  std::string text, plain;
  ASSERT_EQ(rsa.encrypt(data, key.privatePem, text).code, 0);
  ASSERT_EQ(rsa.decrypt(text, key.privatePem, plain).code, 0);
  EXPECT_EQ(plain, data);
  EXPECT_EQ(pkeyutlBlocks(decodeWithCoreutils(text), 128, "-decrypt -inkey " + key.privateFile), data);
}

TEST_F(RSAImplTest, DecryptionFailuresKeepWhatWasDecrypted) {
  RSAImpl rsa;
  const KeyPair& key = keys_[0];
  const std::string data = sampleBytes(118, 5);
  std::string text;
  ASSERT_EQ(rsa.encrypt(data, key.publicPem, text).code, 0);
  const std::string cipher = decodeWithCoreutils(text);
  ASSERT_EQ(cipher.size(), 256u);
  std::string tampered = cipher;
  tampered[128 + 127] ^= 0x5a;

  struct Case {
    std::string what;
    std::string text;
    std::string key;
    std::string message;
    std::string kept;
  };
  const Case cases[] = {
      {"short last block", encodeWithCoreutils(cipher.substr(0, 246)), key.privatePem,
       "RSA/EME-PKCS1-v1_5: ciphertext length of 118 doesn't match the required length of 128 for this key",
       data.substr(0, 117)},
      {"bad padding", encodeWithCoreutils(tampered), key.privatePem, "RSA/EME-PKCS1-v1_5: invalid ciphertext",
       data.substr(0, 117)},
      {"public key", text, key.publicPem, "CryptoMaterial: this object contains invalid values", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string out;
    const IError e = rsa.decrypt(c.text, c.key, out);
    EXPECT_EQ(e.code, -1);
    EXPECT_EQ(e.message, c.message);
    EXPECT_EQ(out, c.kept);
  }
}

// Only the exact PEM first lines with a bare line feed make a key.
TEST_F(RSAImplTest, TextsThatAreNotPemKeysAreRefused) {
  const KeyPair& key = keys_[0];
  const std::string pkcs1 = outputOf(
      *dir_, "openssl pkey -traditional -in " + key.privateFile + " -out " + dir_->path("pkcs1.pem"), "pkcs1.pem");
  ASSERT_EQ(pkcs1.rfind("-----BEGIN RSA PRIVATE KEY-----\n", 0), 0u);
  std::string crlf;
  for (char c : key.publicPem) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  const std::string bare = key.publicPem.substr(27, key.publicPem.size() - 51);

  struct Case {
    std::string what;
    std::string key;
    bool signingFails;  // signing and recovery cut without checking
  };
  const Case cases[] = {
      {"empty", "", true},
      {"first line only", "-----BEGIN PUBLIC KEY-----", true},
      {"carriage returns", crlf, false},
      {"PKCS #1 armour", pkcs1, true},
      {"bare Base64", bare, true},
  };
  RSAImpl rsa;
  std::string signature;
  ASSERT_EQ(rsa.sign("data", key.privatePem, signature).code, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string out = "untouched";
    IError e = rsa.encrypt("data", c.key, out);
    EXPECT_EQ(e.code, -1);
    EXPECT_EQ(e.message, "key format error");
    EXPECT_EQ(out, "untouched");
    e = rsa.decrypt("AAAA", c.key, out);
    EXPECT_EQ(e.code, -1);
    EXPECT_EQ(e.message, "key format error");
    EXPECT_EQ(out, "untouched");
    if (c.signingFails) {
      std::string signed_, recovered;
      e = rsa.sign("data", c.key, signed_);
      EXPECT_EQ(e.code, -1);
      EXPECT_EQ(e.message, "BER decode error");
      e = rsa.verify(signature, c.key, recovered);
      EXPECT_EQ(e.code, -1);
      EXPECT_EQ(e.message, "BER decode error");
    }
  }
}

// What the cut leaves of the end line is dashes and line breaks, which
// decoding skips.
TEST_F(RSAImplTest, UpToFiveCharactersAfterTheKeyAreTolerated) {
  const KeyPair& key = keys_[0];
  RSAImpl rsa;
  for (const std::string suffix : {"\n", "\r\n", "\n\n\n\n\n", "\r\n\r\n\r"}) {
    SCOPED_TRACE("suffix of " + std::to_string(suffix.size()));
    const std::string pub = key.publicPem + suffix, priv = key.privatePem + suffix;
    std::string text, plain, signature, recovered;
    ASSERT_EQ(rsa.encrypt("tolerant", pub, text).code, 0);
    ASSERT_EQ(rsa.decrypt(text, priv, plain).code, 0);
    EXPECT_EQ(plain, "tolerant");
    ASSERT_EQ(rsa.sign("tolerant", priv, signature).code, 0);
    ASSERT_EQ(rsa.verify(signature, pub, recovered).code, 0);
    EXPECT_EQ(recovered, "tolerant");
  }
}

// PSS-R over SHA-256: pieces of 62 bytes, one 128-byte signature each, and
// recovery gives the data back.
TEST_F(RSAImplTest, SignaturesRecoverTheirMessage) {
  RSAImpl rsa;
  for (const KeyPair& key : keys_) {
    for (size_t length : {0, 1, 62, 63, 130}) {
      SCOPED_TRACE(key.name + " key, bytes: " + std::to_string(length));
      const std::string data = sampleBytes(length, static_cast<unsigned>(length) + 3);
      std::string signature;
      IError e = rsa.sign(data, key.privatePem, signature);
      ASSERT_EQ(e.code, 0) << e.message;
      EXPECT_EQ(e.message, "");
      if (length == 0) {
        EXPECT_EQ(signature, "");
      } else {
        EXPECT_EQ(signature.back(), '\n');
        EXPECT_EQ(decodeWithCoreutils(signature).size(), 128 * blocksFor(length, 62));
      }
      std::string recovered;
      e = rsa.verify(signature, key.publicPem, recovered);
      ASSERT_EQ(e.code, 0) << e.message;
      EXPECT_EQ(e.message, "");
      EXPECT_EQ(recovered, data);
    }
  }
}

// Salts are random: the same data signs differently each time.
TEST_F(RSAImplTest, SignaturesAreSalted) {
  RSAImpl rsa;
  std::string first, second;
  ASSERT_EQ(rsa.sign("same", keys_[0].privatePem, first).code, 0);
  ASSERT_EQ(rsa.sign("same", keys_[0].privatePem, second).code, 0);
  EXPECT_NE(first, second);
}

TEST_F(RSAImplTest, ForgedOrForeignSignaturesAreRefused) {
  RSAImpl rsa;
  const KeyPair& key = keys_[0];
  const std::string data = sampleBytes(130, 9);
  std::string signature;
  ASSERT_EQ(rsa.sign(data, key.privatePem, signature).code, 0);
  std::string bytes = decodeWithCoreutils(signature);
  ASSERT_EQ(bytes.size(), 384u);
  bytes[128 + 40] ^= 0x01;

  struct Case {
    std::string what;
    std::string signature;
    std::string key;
    std::string kept;
  };
  const Case cases[] = {
      {"one byte of the second signature changed", encodeWithCoreutils(bytes), key.publicPem, data.substr(0, 62)},
      {"someone else's key", signature, keys_[1].publicPem, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string out;
    const IError e = rsa.verify(c.signature, c.key, out);
    EXPECT_EQ(e.code, -1);
    EXPECT_EQ(e.message, "Invalid Signature");
    EXPECT_EQ(out, c.kept);
  }
}

TEST_F(RSAImplTest, OverloadsWithoutKeyOrWithIvFail) {
  RSAImpl rsa;
  const std::string& key = keys_[0].publicPem;
  std::string out;
  struct Case {
    IError error;
    std::string message;
  };
  const Case cases[] = {
      {rsa.encrypt("data", key, "iv", out), "Failure"},
      {rsa.encrypt("data", out), "not set key, key iv"},
      {rsa.decrypt("data", key, "iv", out), "Failure"},
      {rsa.decrypt("data", out), "not set key"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.code, -1);
    EXPECT_EQ(c.error.message, c.message);
  }
  EXPECT_EQ(out, "");
}

// Pieces and blocks follow the key's size, so keys other than 1024 bits
// work too; a key too small for any signature fails instead of looping.
TEST_F(RSAImplTest, OtherKeySizes) {
  RSAImpl rsa;
  const KeyPair big = opensslKey(2048, "big");
  const std::string data = sampleBytes(600, 21);
  std::string text, plain, signature, recovered;
  ASSERT_EQ(rsa.encrypt(data, big.publicPem, text).code, 0);
  const std::string cipher = decodeWithCoreutils(text);
  EXPECT_EQ(cipher.size(), 256 * blocksFor(data.size(), 245));
  EXPECT_EQ(pkeyutlBlocks(cipher, 256, "-decrypt -inkey " + big.privateFile), data);
  ASSERT_EQ(rsa.decrypt(text, big.privatePem, plain).code, 0);
  EXPECT_EQ(plain, data);
  ASSERT_EQ(rsa.sign(data, big.privatePem, signature).code, 0);
  EXPECT_EQ(decodeWithCoreutils(signature).size(), 256 * blocksFor(data.size(), 190));
  ASSERT_EQ(rsa.verify(signature, big.publicPem, recovered).code, 0);
  EXPECT_EQ(recovered, data);

  std::string smallPublic, smallPrivate, smallSignature;
  ASSERT_EQ(rsa.generateKeyPair(512, PKCS1, "", smallPublic, smallPrivate).code, 0);
  const IError e = rsa.sign("x", smallPrivate, smallSignature);
  EXPECT_EQ(e.code, -1);
  EXPECT_FALSE(e.message.empty());
}

// Objects share nothing: separate objects run on separate threads.
TEST_F(RSAImplTest, SeparateObjectsOnSeparateThreads) {
  const KeyPair key = keys_[0];
  std::vector<std::thread> threads;
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&key, &failures, t] {
      RSAImpl rsa;
      AESImpl aes;
      const std::string data = sampleBytes(200, static_cast<unsigned>(t));
      for (int round = 0; round < 3; ++round) {
        std::string text, plain, signature, recovered, aesText, aesPlain;
        rsa.encrypt(data, key.publicPem, text);
        rsa.decrypt(text, key.privatePem, plain);
        rsa.sign(data, key.privatePem, signature);
        rsa.verify(signature, key.publicPem, recovered);
        aes.encrypt(data, "0123456789abcdef", "0123456789abcdef", aesText);
        aes.decrypt(aesText, "0123456789abcdef", "0123456789abcdef", aesPlain);
        if (plain != data || recovered != data || aesPlain != data) ++failures[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

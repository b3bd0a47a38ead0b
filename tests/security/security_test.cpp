// The Security script object: symbols, argument rules, texts, and results
// checked with openssl.
#include <gtest/gtest.h>

#include "ScriptErrorOf.h"
#include "ShellCommand.h"
#include "security/Security.h"

using namespace crypto_test;
using engine::value;

namespace {

// Security::create reads the type from a pointer to a script value.
value make(const value& type) { return Security::create(&type); }
// dynamic_cast gives null if the asset is of another class.
Security* sec(const value& v) { return dynamic_cast<Security*>(v.get_asset()); }
value arr(engine::value_array items) { return value::make_array(std::move(items)); }
value bytes(const std::string& s) { return value::make_bytes(s.data(), s.size()); }

// 16-byte key and IV, so the openssl side uses AES-128 in CBC mode.
const std::string kKey = "0123456789abcdef", kIv = "fedcba9876543210";

}  // namespace

// Only the exact upper-case symbols are accepted: a string, undefined or a number fails the symbol
// check, and any other symbol, "aes" included, is an unsupported type.
TEST(Security, FactoryTakesOnlyKnownSymbols) {
  for (const char* name : {"AES", "RSA", "BASE64"}) EXPECT_TRUE(make(value::symbol(name)).is_asset()) << name;
  const std::pair<value, const char*> refused[] = {
      {value("AES"), "type is not symbol."},
      {value(), "type is not symbol."},
      {value(1), "type is not symbol."},
      {value::symbol("aes"), "not support cryptography type."},
      {value::symbol("MD5"), "not support cryptography type."},
  };
  // to_string names the refused value in a failure message.
  for (const auto& [type, message] : refused) EXPECT_EQ(errorOf([&] { make(type); }), message) << type.to_string();
}

TEST(Security, AesMatchesOpensslBothWays) {
  TempDir dir;
  value aes = make(value::symbol("AES"));
  // Contains UTF-8 bytes, so the round trip covers non-ASCII text.
  const std::string plain = "Lesson 7: \xe8\xaf\x8d apple";
  // encrypt takes [text, key, iv] and returns base64 text as a symbol, ending in a newline.
  value text = sec(aes)->encrypt(arr({value(plain), value(kKey), value(kIv)}));
  ASSERT_TRUE(text.is_symbol());
  EXPECT_EQ(text.str().back(), '\n');
  dir.write("ours.txt", text.str());
  // openssl gets the key and IV as hex of the same raw bytes, so both sides encrypt with identical
  // parameters.
  const std::string enc = "openssl enc -aes-128-cbc -K " + hex(kKey) + " -iv " + hex(kIv);
  EXPECT_EQ(outputOf(dir, "cd " + dir.path("") + " && base64 -d ours.txt | " + enc + " -d -out back.bin", "back.bin"), plain);

  dir.write("plain.bin", plain);
  // base64 -w 72 wraps lines at 72 columns; the equality that follows shows encrypt wraps its
  // output the same way and ends it the same way.
  const std::string theirs = outputOf(dir, "cd " + dir.path("") + " && " + enc + " -in plain.bin | base64 -w 72 > theirs.txt", "theirs.txt");
  EXPECT_EQ(theirs, text.str());
  // The key may be given as bytes instead of text; a decrypted result that is valid text comes
  // back as a symbol.
  value back = sec(aes)->decrypt(arr({value(theirs), bytes(kKey), value(kIv)}));
  EXPECT_TRUE(back.is_symbol());
  EXPECT_EQ(back.str(), plain);

  // A text argument with a NUL is cut there before it is encrypted.
  value cut = sec(aes)->encrypt(arr({value(std::string("ab\0cd", 5)), value(kKey), value(kIv)}));
  EXPECT_EQ(sec(aes)->decrypt(arr({cut, value(kKey), value(kIv)})).str(), "ab");
  // Decrypted bytes that are no text come back whole as bytes.
  value binary = sec(aes)->encrypt(arr({bytes(std::string("\x00\xff\x01", 3)), value(kKey), value(kIv)}));
  EXPECT_EQ(sec(aes)->decrypt(arr({binary, value(kKey), value(kIv)})), bytes(std::string("\x00\xff\x01", 3)));
}

TEST(Security, ArgumentRulesAndTexts) {
  value aes = make(value::symbol("AES")), rsa = make(value::symbol("RSA")), b64 = make(value::symbol("BASE64"));
  // Each case pairs a call with the exact message it must throw.
  const std::pair<std::function<void()>, const char*> cases[] = {
      {[&] { sec(aes)->encrypt(value("text")); }, "argc not equal 3"},
      {[&] { sec(aes)->decrypt(arr({value("a"), value(kKey)})); }, "argc not equal 3"},
      {[&] { sec(rsa)->encrypt(arr({value("a")})); }, "argc not equal 2"},
      {[&] { sec(rsa)->decrypt(arr({value("a"), value("no pem")})); }, "key format error"},
      {[&] { sec(aes)->decrypt(arr({value("AAAAAAAAAAAAAAAAAAAA"), value(kKey), value(kIv)})); },
       "StreamTransformationFilter: ciphertext length is not a multiple of block size"},
      {[&] { sec(aes)->rsaGenkey(arr({1024})); }, "invalid instance"},
      {[&] { sec(b64)->rsaSignature(arr({value("a"), value("k")})); }, "invalid instance"},
      {[&] { sec(aes)->rsaRecover(arr({value("a"), value("k")})); }, "invalid instance"},
      {[&] { sec(rsa)->rsaGenkey(arr({value("big")})); },
       "InvertibleRSAFunction: specified modulus size is too small"},
  };
  for (const auto& [call, message] : cases) EXPECT_EQ(errorOf(call), message);

  // A BASE64 object's encrypt encodes bytes and gives a symbol; decrypt gives a symbol for text
  // and bytes for the non-text 0x00 0xff.
  EXPECT_EQ(sec(b64)->encrypt(bytes(std::string("\0\1\2", 3))), value::symbol("AAEC"));
  EXPECT_EQ(sec(b64)->decrypt(value("aGVsbG8=")), value::symbol("hello"));
  EXPECT_EQ(sec(b64)->decrypt(value("AP8=")), bytes(std::string("\0\xff", 2)));

  // destroy answers 0 on each call, the second included; the object then refuses encrypt and
  // decrypt.
  EXPECT_EQ(sec(aes)->destroy(), value(0));
  EXPECT_EQ(sec(aes)->destroy(), value(0));
  EXPECT_EQ(errorOf([&] { sec(aes)->encrypt(arr({value("a"), value(kKey), value(kIv)})); }), "invalid instance");
  EXPECT_EQ(errorOf([&] { sec(aes)->decrypt(value()); }), "invalid instance");
  // Destroying the RSA object also stops rsaGenkey.
  sec(rsa)->destroy();
  EXPECT_EQ(errorOf([&] { sec(rsa)->rsaGenkey(arr({1024})); }), "invalid instance");
}

TEST(Security, RsaKeysParseWithOpensslAndRoundTrip) {
  TempDir dir;
  value rsa = make(value::symbol("RSA"));
  // Arguments are [bits, "PKCS#1", ""]; the result is a map of exactly two PEM strings held as
  // symbols.
  value keys = sec(rsa)->rsaGenkey(arr({1024, value("PKCS#1"), value("")}));
  ASSERT_TRUE(keys.is_map());
  ASSERT_EQ(keys.length(), 2u);
  // "public_key" is the map's first item.
  EXPECT_EQ(keys.items()[0].first.str(), "public_key");
  const value pub = keys.get_item("public_key"), priv = keys.get_item("private_key");
  ASSERT_TRUE(pub.is_symbol() && priv.is_symbol());

  // A newline is added so each file ends like a PEM file.
  dir.write("pub.pem", pub.str() + "\n");
  dir.write("priv.pem", priv.str() + "\n");
  auto parsedPub = runCommand("openssl pkey -pubin -in " + dir.path("pub.pem") + " -noout -text");
  EXPECT_EQ(parsedPub.exitCode, 0) << parsedPub.output;
  EXPECT_NE(parsedPub.output.find("Public-Key: (1024 bit)"), std::string::npos) << parsedPub.output;
  auto parsedPriv = runCommand("openssl pkey -in " + dir.path("priv.pem") + " -noout -text");
  EXPECT_EQ(parsedPriv.exitCode, 0) << parsedPriv.output;
  // openssl's dump of the private key shows the public exponent, 17.
  EXPECT_NE(parsedPriv.output.find("publicExponent: 17"), std::string::npos);

  // 130 bytes are longer than one 128-byte block of a 1024-bit key.
  const std::string message(130, 'm');
  value cipher = sec(rsa)->encrypt(arr({value(message), pub}));
  EXPECT_EQ(sec(rsa)->decrypt(arr({cipher, priv})), value::symbol(message));
  value signature = sec(rsa)->rsaSignature(arr({value(message), priv}));
  ASSERT_TRUE(signature.is_symbol());
  value recovered = sec(rsa)->rsaRecover(arr({signature, pub}));
  // rsaRecover returns the message as a plain string, not a symbol, unlike decrypt.
  EXPECT_EQ(recovered, value(message));
  EXPECT_FALSE(recovered.is_symbol());

  // openssl's encryption with our public key decrypts with ours.
  dir.write("short.txt", "from openssl");
  // openssl encrypts with PKCS#1 v1.5 padding and wraps its base64 at 72 columns; decrypt must
  // read that.
  outputOf(dir, "cd " + dir.path("") + " && openssl pkeyutl -encrypt -pubin -inkey pub.pem -pkeyopt rsa_padding_mode:pkcs1 -in short.txt"
                " | base64 -w 72 > c.txt", "c.txt");
  EXPECT_EQ(sec(rsa)->decrypt(arr({value(dir.read("c.txt")), priv})), value::symbol("from openssl"));

  // The base64 character at index 200 becomes 'A', or 'B' if it already was 'A', so the signature
  // always changes and rsaRecover throws "Invalid Signature".
  std::string tampered = signature.str();
  tampered[200] = tampered[200] == 'A' ? 'B' : 'A';
  EXPECT_EQ(errorOf([&] { sec(rsa)->rsaRecover(arr({value(tampered), pub})); }), "Invalid Signature");
}

#include <gtest/gtest.h>

#include "System.Security.Cryptopp/PemArmour.h"

using namespace System::Security::Cryptography::Cryptopp;

namespace {
const std::string kPublicBegin = "-----BEGIN PUBLIC KEY-----\n";    // 27
const std::string kPrivateBegin = "-----BEGIN PRIVATE KEY-----\n";  // 28
}  // namespace

// Recognition needs the begin line, its bare line feed and room for the end line.
TEST(PemArmour, Recognition) {
  struct Case {
    std::string text;
    bool isPublic;
    bool isPrivate;
  };
  const Case cases[] = {
      {kPublicBegin + std::string(24, 'x'), false, false},  // 51: no room for a body
      {kPublicBegin + std::string(25, 'x'), true, false},
      {kPrivateBegin + std::string(25, 'x'), false, false},  // 53
      {kPrivateBegin + std::string(26, 'x'), false, true},
      {"-----BEGIN PUBLIC KEY-----\r\n" + std::string(40, 'x'), false, false},
      {"-----BEGIN RSA PRIVATE KEY-----\n" + std::string(40, 'x'), false, false},
      {"", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isPemPublicKey(c.text), c.isPublic) << c.text;
    EXPECT_EQ(isPemPrivateKey(c.text), c.isPrivate) << c.text;
  }
}

TEST(PemArmour, StripCutsByCount) {
  struct Case {
    PemKind kind;
    std::string text;
    std::string stripped;
  };
  const std::string shortText(26, 'a');
  const Case cases[] = {
      {PemKind::Public, shortText, shortText},
      {PemKind::Public, std::string(27, 'a'), ""},
      {PemKind::Public, std::string(27, 'a') + "0123456789", "0123456789"},
      {PemKind::Public, std::string(27, 'a') + std::string(24, 'b'), std::string(24, 'b')},
      {PemKind::Public, kPublicBegin + "BODY\n-----END PUBLIC KEY-----", "BODY\n"},
      {PemKind::Private, std::string(27, 'a'), std::string(27, 'a')},
      {PemKind::Private, std::string(28, 'a') + "xyz", "xyz"},
      {PemKind::Private, kPrivateBegin + "BODY\n-----END PRIVATE KEY-----", "BODY\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(stripPemArmour(c.kind, c.text), c.stripped) << c.text;
}

TEST(PemArmour, AddThenStripGivesTheBody) {
  EXPECT_EQ(addPemArmour(PemKind::Public, "QUJD\n"), kPublicBegin + "QUJD\n-----END PUBLIC KEY-----");
  EXPECT_EQ(addPemArmour(PemKind::Private, "QUJD\n"), kPrivateBegin + "QUJD\n-----END PRIVATE KEY-----");
  for (PemKind kind : {PemKind::Public, PemKind::Private})
    EXPECT_EQ(stripPemArmour(kind, addPemArmour(kind, "QUJD\n")), "QUJD\n");
}

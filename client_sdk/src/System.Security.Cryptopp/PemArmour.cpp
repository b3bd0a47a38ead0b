#include "System.Security.Cryptopp/PemArmour.h"

namespace System {
namespace Security {
namespace Cryptography {
namespace Cryptopp {

namespace {

struct Boundaries {
  std::string begin;  // with its line feed
  std::string end;
};

const Boundaries& boundaries(PemKind kind) {
  static const Boundaries publicKey{"-----BEGIN PUBLIC KEY-----\n", "-----END PUBLIC KEY-----"};
  static const Boundaries privateKey{"-----BEGIN PRIVATE KEY-----\n", "-----END PRIVATE KEY-----"};
  return kind == PemKind::Public ? publicKey : privateKey;
}

bool hasArmour(PemKind kind, const std::string& text) {
  const Boundaries& b = boundaries(kind);
  return text.size() > b.begin.size() + b.end.size() && text.compare(0, b.begin.size(), b.begin) == 0;
}

}  // namespace

bool isPemPublicKey(const std::string& text) { return hasArmour(PemKind::Public, text); }

bool isPemPrivateKey(const std::string& text) { return hasArmour(PemKind::Private, text); }

std::string stripPemArmour(PemKind kind, const std::string& text) {
  const Boundaries& b = boundaries(kind);
  const size_t head = b.begin.size();
  const size_t armour = head + b.end.size();
  if (text.size() < head) return text;
  if (text.size() <= armour) return text.substr(head);
  return text.substr(head, text.size() - armour);
}

std::string addPemArmour(PemKind kind, const std::string& body) {
  const Boundaries& b = boundaries(kind);
  return b.begin + body + b.end;
}

}  // namespace Cryptopp
}  // namespace Cryptography
}  // namespace Security
}  // namespace System

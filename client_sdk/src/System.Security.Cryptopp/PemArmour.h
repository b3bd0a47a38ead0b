#pragma once

#include <string>

namespace System {
namespace Security {
namespace Cryptography {
namespace Cryptopp {

// PEM armour of RSA keys: a begin line and its line feed, the Base64 body
// (ending in a line feed), then the end line with nothing after it.
// All checks and cuts count characters; nothing is parsed.
enum class PemKind { Public, Private };

// True when the text is long enough for both boundary lines and starts with
// the begin line and a line feed (a carriage return makes it no key).
bool isPemPublicKey(const std::string& text);
bool isPemPrivateKey(const std::string& text);

// Drops the begin line with its line feed and as many trailing characters
// as the end line has; texts shorter than the begin line come back unchanged.
std::string stripPemArmour(PemKind kind, const std::string& text);

std::string addPemArmour(PemKind kind, const std::string& body);

}  // namespace Cryptopp
}  // namespace Cryptography
}  // namespace Security
}  // namespace System

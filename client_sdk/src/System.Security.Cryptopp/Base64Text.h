#pragma once

#include <string>

namespace System {
namespace Security {
namespace Cryptography {
namespace Cryptopp {

// Standard Base64 with a line feed after every 72 characters and one at the
// end (an empty input gives a lone line feed). Appends to out.
void appendBase64Lines(const std::string& bytes, std::string& out);

std::string toBase64Lines(const std::string& bytes);

// Standard Base64 with "=" padding in one line, no line feed at all.
std::string toBase64Line(const std::string& bytes);

// Decodes Base64, skipping every character outside the alphabet so wrapped
// and unwrapped texts decode alike; malformed input is not an error.
void appendBase64Decoded(const std::string& text, std::string& out);

std::string fromBase64(const std::string& text);

}  // namespace Cryptopp
}  // namespace Cryptography
}  // namespace Security
}  // namespace System

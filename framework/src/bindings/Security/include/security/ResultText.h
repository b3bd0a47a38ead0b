// How byte results of the cryptography reach scripts.
#pragma once

#include <string>

#include "engine/value.h"

namespace security {

// Bytes of a script value: a string's UTF-8 up to its first NUL, a bytes
// value as it is, nothing for any other kind.
std::string bytesOf(const engine::value& v);
// A value's string form up to its first NUL.
std::string narrowTextOf(const engine::value& v);

// Output that is text (valid UTF-8 without a NUL) becomes a symbol (or a
// plain string when asSymbol is false). Anything else would lose bytes as
// text, so it arrives whole as a bytes value (a Uint8Array).
engine::value resultOf(const std::string& bytes, bool asSymbol = true);

}  // namespace security

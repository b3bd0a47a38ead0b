// Script symbols at the native boundary, for the objects that take or hand
// out names (#AES, #gzip, ...). A JavaScript Symbol.for("AES") arrives as a
// symbol value; the string "AES" stays a plain string and names nothing.
// See docs/script-values.md.
#pragma once

#include <string>

#include "engine/value.h"

namespace script_symbol {

// True when v is a symbol whose text is exactly `text` (letter case counts).
bool is(const engine::value& v, const std::string& text);

// Native text handed to scripts as a symbol; its string form is the text.
engine::value of(std::string text);

}  // namespace script_symbol

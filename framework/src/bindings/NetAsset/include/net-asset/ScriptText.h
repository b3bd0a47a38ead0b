// The simple text form of a script value, as the native layers read names,
// signature texts and string fields. Native texts are UTF-8 here, which is
// also the system code page on this platform, so no further conversion.
#pragma once

#include <string>

#include "engine/value.h"

// A string as it is, numbers in decimal, true/false, null as "null",
// undefined as the empty text; other kinds in the engine's string form.
std::string simpleText(const engine::value& v);

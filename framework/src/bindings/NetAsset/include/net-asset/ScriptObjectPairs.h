// Text pairs from a script object: the file map of .proto texts and the
// request header map are read this way.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "engine/value.h"

namespace ScriptObjectPairs {

// A string or symbol gives its text, bytes byte for byte, an integer its
// decimal text; every other kind the empty text.
std::string valueToText(const engine::value& v);

// One (key, value) pair per entry in the object's order, both through
// valueToText; a value that is not a script object gives no pairs.
std::vector<std::pair<std::string, std::string>> enumerate(const engine::value& obj);

}  // namespace ScriptObjectPairs

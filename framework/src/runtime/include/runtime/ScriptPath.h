// A script's text turned into a file-system path. Every place where a
// script names a file goes through here.
#pragma once

#include <optional>
#include <string>

#include "engine/value.h"

namespace runtime {

// The value's string form, or none when it holds a NUL character: the
// system would cut the path there and reach another file than the one
// named, so such a text is no path at all (answer as for a file that cannot
// be examined).
std::optional<std::string> scriptPath(const engine::value& text);

}  // namespace runtime

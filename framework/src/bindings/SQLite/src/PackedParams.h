// Parameter arrays as the DB object's script shim hands them over: one text
// instead of an array, because every value crossing the script bridge one
// by one costs more than the statement itself. The shim packs only arrays of
// numbers, texts without NUL, booleans and nulls (anything else takes the
// ordinary road):
//   one letter per value, in order: "n<number>," (the number's JavaScript
//   text form), "s" (the next text), "t", "f" (true, false), "z" (null);
//   then each text, preceded by a NUL.
#pragma once

#include <optional>
#include <string>

#include "engine/value.h"

namespace sqlite {

// The parameter array the packed text stands for, each value as the bridge
// would have converted it; nothing when the text is not well formed.
std::optional<engine::value> unpackParams(const std::string& packed);

}  // namespace sqlite

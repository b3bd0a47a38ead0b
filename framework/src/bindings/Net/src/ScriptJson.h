// JSON text of a script value, as JSON.stringify writes it: members that are
// undefined or functions are left out, undefined alone is null, bytes are an
// array of numbers.
#pragma once

#include <string>

#include "engine/value.h"

std::string scriptJson(const engine::value& v);
// A text as a JSON string literal.
std::string jsonStringLiteral(const std::string& text);

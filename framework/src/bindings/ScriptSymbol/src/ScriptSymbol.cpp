/*
 * Symbols at the boundary: is matches a symbol's exact text, and of makes one.
 */
#include "script-symbol/ScriptSymbol.h"

namespace script_symbol {

bool is(const engine::value& v, const std::string& text) { return v.is_symbol() && v.str() == text; }

engine::value of(std::string text) { return engine::value::symbol(std::move(text)); }

}  // namespace script_symbol

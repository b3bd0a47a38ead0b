#include "script-symbol/ScriptSymbol.h"

namespace script_symbol {

bool is(const sciter::value& v, const std::string& text) { return v.is_symbol() && v.str() == text; }

sciter::value of(std::string text) { return sciter::value::symbol(std::move(text)); }

}  // namespace script_symbol

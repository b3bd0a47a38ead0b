// Conversion between script values and JavaScriptCore values, and the JS
// classes of native objects. Script thread only. The rule is written down in
// docs/script-values.md.
#pragma once

#include <memory>

#include "engine/value.h"

typedef struct _JSCValue JSCValue;
typedef struct _JSCContext JSCContext;

namespace engine {
class view_host;

namespace js {

// A JavaScript value as a script value. Objects become maps that remember
// their JS object (value::origin()); functions become callable handles.
value from_js(JSCValue* v);
// Gives ctx what makes from_js fast on big objects (a hidden global helper);
// from_js works without it, one value at a time.
void install_converters(JSCContext* ctx);
// A script value as a new JavaScript value in ctx (transfer full).
JSCValue* to_js(JSCContext* ctx, const value& v);

// Throws the JavaScript exception for a native failure in the current call.
void throw_error(JSCContext* ctx, const char* name, const std::string& message);

// Defines the global `view` of a context from the host's window functions.
void install_view(JSCContext* ctx, std::shared_ptr<view_host> host);

}  // namespace js
}  // namespace engine

// Script values as GVariants: how values cross between the window process and
// the web process (window requests, extension start-up data).
#pragma once

#include "engine/value.h"

typedef struct _GVariant GVariant;

namespace engine {

// bool b, integer i, float d, string s (any unit; bytes that are not UTF-8
// become U+FFFD), bytes ay, array av, map a{sv}; undefined and null become an
// empty maybe (mv). Functions and native objects cannot cross processes and
// become an empty maybe too.
// Returns a floating reference.
GVariant* to_gvariant(const value& v);
// The reverse; unknown types become undefined. A null pointer is undefined.
value from_gvariant(GVariant* v);

}  // namespace engine

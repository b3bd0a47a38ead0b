// The window's icon: the product's mark, a picture in "res" read like any
// "this://db/" request.
#pragma once

#include "engine/frame.h"

namespace engine::window {

// Asks for the icon now; the window takes it once the resource database
// has answered (a "res" without it leaves the window without an icon).
void loadWindowIcon(frame& window);

}  // namespace engine::window

// Test mode of a window process, driven by the environment:
//   QUILLMAR_TEST_SCRIPT=<file>  body of an async JS function, run in the page
//                                once it and its frames have loaded
//   QUILLMAR_SCREENSHOT=<png>    screenshot of the view after the script
//   QUILLMAR_TEST_TIMEOUT=<s>    give up after this many seconds (default 30)
// The result goes to stdout as one line "QUILLMAR_TEST_RESULT: <json>" (or
// "QUILLMAR_TEST_ERROR: <message>", exit code 1); then the window closes.
#pragma once

#include "engine/frame.h"

namespace engine::window {

// Attaches the test mode to f when QUILLMAR_TEST_SCRIPT is set; call right
// after the window is created. False when the mode is off.
bool attach_test_mode_from_env(frame& f);

}  // namespace engine::window

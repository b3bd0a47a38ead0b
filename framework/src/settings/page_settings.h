// The keys and passwords the pages use (the built-in AES key and IV, the
// passwords of the log and course databases): settings of "quillmar.conf"
// in the working directory, written by the build, never texts of the pages.
#pragma once

#include <string>
#include <utility>
#include <vector>

// (name the pages see, value) for every page setting the file holds, in a
// fixed order; a setting missing from the file is left out.
std::vector<std::pair<std::string, std::string>> pageSettings();

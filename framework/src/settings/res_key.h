// The key of the resource database "res": the environment variable
// QUILLMAR_RES_KEY when set and not empty, else "res_key" in "quillmar.conf"
// of the working directory (written by the build), else none.
#pragma once

#include <optional>
#include <string>

extern const char* const kSettingsFileName;  // "quillmar.conf"

std::optional<std::string> resourceDbKey();

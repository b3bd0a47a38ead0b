// Where a service is, for a program that may be pointed elsewhere (tests,
// a local installation): the environment variable when set, else the
// setting of "quillmar.conf" in the working directory, else nothing.
#pragma once

#include <optional>
#include <string>

std::optional<std::string> configuredAddress(const char* environmentName, const char* settingName);

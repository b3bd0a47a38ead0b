// Files of the program's data folder ("data/" in the working directory), as
// "this://data/" serves them: downloaded themes and other pictures that the
// pages show. WebKit refuses file: loads from our pages, so they come
// through our scheme instead.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The bytes of the regular file at relative inside folder; none when it is
// missing, no regular file, larger than 64 MiB, or resolves (through ".."
// or a symbolic link) to anything outside the folder.
std::optional<std::vector<uint8_t>> readInsideFolder(const std::string& folder, const std::string& relative);

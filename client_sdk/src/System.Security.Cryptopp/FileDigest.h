// Digests of whole files, read in pieces (packages can be large).
#pragma once

#include <string>

namespace System {
namespace Security {

// The file's SHA-256 as lower-case hex; empty when it cannot be read.
std::string sha256OfFile(const std::string& path);

}  // namespace Security
}  // namespace System

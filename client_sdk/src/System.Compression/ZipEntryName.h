// Checks of the entry names of a zip archive before anything is extracted.
#pragma once

#include <string>

namespace System {
namespace Compression {

// Empty when the name may be joined to the target folder; otherwise why not.
// Names that start at the root ("/x", "\x", "C:x") or hold a ".." part
// ("../x", "a/../../x", "a\..\x") would write outside the target folder.
// A NUL inside the name is refused too: the system would cut the name short.
std::string refusalOfEntryName(const std::string& name);

// The name for a message: a NUL shows as "\0".
std::string printableEntryName(const std::string& name);

}  // namespace Compression
}  // namespace System

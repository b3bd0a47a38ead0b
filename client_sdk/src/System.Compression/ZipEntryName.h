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

// The path inside the target folder that an accepted name leads to: "." parts and empty ones ("./a", "d//a", "d/./a") are dropped,
// and so is a folder's trailing "/", so a folder "d/" and a file "d" lead
// to one path. Letter case and "\\" stay as written: on this system they
// name other files.
std::string pathOfEntryName(const std::string& name);

// The name for a message: a NUL shows as "\0".
std::string printableEntryName(const std::string& name);

}  // namespace Compression
}  // namespace System

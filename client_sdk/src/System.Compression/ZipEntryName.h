// Checks of the entry names of a zip archive before anything is extracted.
#pragma once

#include <string>

namespace System {
namespace Compression {

// Empty when the name may be joined to the target folder; otherwise why not.
// Names that start at the root ("/x", "\x", "C:x") or hold a ".." part
// ("../x", "a/../../x", "a\..\x") would write outside the target folder.
std::string refusalOfEntryName(const std::string& name);

}  // namespace Compression
}  // namespace System

// Installs a package (one or more zip archives) into a folder as a whole:
// everything is unpacked into a staging folder beside the target, checked,
// the version file written there last and flushed, and only then swapped
// with the target in one step. An archive without entries refuses the
// package. A failure at any point leaves the target
// exactly as it was and removes the staging folder; a success leaves no
// file of the previous version.
#pragma once

#include <string>
#include <vector>

#include "System.Runtime/IError.h"

namespace System {
namespace Compression {

struct PackageArchive {
  std::string archive;  // the zip file
  std::string folder;   // where it unpacks inside the package: "" or a plain name
};

struct PackageRequest {
  std::string target;  // the folder the package becomes
  std::vector<PackageArchive> archives;
  // When set, the archives hold the package inside this one folder (a
  // theme's package holds its type's folder) and nothing else.
  std::string within;
  std::string versionFile;  // a plain name, written last; "" for none
  std::string versionText;
};

Runtime::IError installPackage(const PackageRequest& request);

// The staging folder of a target (kept by a run that was killed; the next
// install of the same target removes it first).
std::string stagingFolderOf(const std::string& target);

}  // namespace Compression
}  // namespace System

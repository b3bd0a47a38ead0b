// Zip archives for tests, written by Python's zipfile module (an
// independent writer, so names the extraction must refuse can be stored).
#pragma once

#include <string>
#include <vector>

#include "ShellCommand.h"

namespace crypto_test {

struct ZipEntry {
  std::string name;  // a trailing "/" makes a folder entry
  std::string content;
};

struct ZipArchive {
  std::string path;
  std::vector<ZipEntry> entries;
  bool stored = false;
};

// Writes the archives (entries in order, stored or deflated) in one run;
// fails the current test when Python fails.
void makeZips(const TempDir& dir, const std::vector<ZipArchive>& archives);

}  // namespace crypto_test

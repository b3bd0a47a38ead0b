// Zip archives for tests, written by Python's zipfile module (an
// independent writer, so names the extraction must refuse can be stored).
#pragma once

#include <cstdint>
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

// An entry written byte by byte, for archives no ordinary writer makes: a
// NUL in the name, a repeated name, sizes that lie.
struct RawZipEntry {
  std::string name;
  std::string data;           // as stored: raw deflate when deflated
  bool deflated = false;
  uint32_t crc = 0;           // of the unpacked bytes
  uint64_t declaredSize = 0;  // the unpacked size the headers claim
  uint32_t unixMode = 0100644;
};

// The entry for content, honest about its size and CRC.
RawZipEntry rawEntry(const std::string& name, const std::string& content, bool deflated = true,
                     uint32_t unixMode = 0100644);
// Raw deflate of the bytes.
std::string deflateRaw(const std::string& bytes);
// An archive of the entries (zip32; sizes over 4 GiB are not needed).
std::string rawZip(const std::vector<RawZipEntry>& entries);

// Two spellings of one path in the target folder (a trailing "/" makes a
// folder entry). Every door that unpacks archives from outside refuses an
// archive holding both; the table is shared by the doors' tests.
struct SameFileNames {
  std::string first, second;
};
const std::vector<SameFileNames>& namesThatLeadToOneFile();
// An archive of a good file, then prefix + first, then prefix + second.
std::string sameFileZip(const SameFileNames& names, const std::string& prefix = "");
// Why the extraction refuses it.
std::string sameFileRefusal(const SameFileNames& names, const std::string& prefix = "");
// Names that look alike but lead to other files on this system (letter
// case, a backslash inside a name), all in one archive; they unpack.
std::vector<RawZipEntry> namesThatLeadToOtherFiles();

// Raw deflate of `mebibytes` MiB of zero bytes (about 1 KiB each) and their CRC.
struct ZeroBomb {
  std::string data;
  uint32_t crc = 0;
};
ZeroBomb deflatedZeros(unsigned mebibytes);

}  // namespace crypto_test

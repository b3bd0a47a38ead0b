// Zip archives for tests, written by Python's zipfile module (an
// independent writer, so names the extraction must refuse can be stored).
#pragma once

#include <cstdint>
#include <functional>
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

// Two entry names that cannot both unpack: two spellings of one path in
// the target folder (a trailing "/" makes a folder entry), or a file and
// an entry inside it, which would make one path a file and a folder.
// Every door that unpacks archives from outside refuses an archive holding
// both before anything is written; the table is shared by the doors' tests.
struct ClashingNames {
  std::string first, second;
  std::string fileAndFolder = "";  // the path that would be both; "" for one path twice
};
const std::vector<ClashingNames>& namesThatClash();
// An archive of a good file, then prefix + first, then prefix + second.
std::string clashZip(const ClashingNames& names, const std::string& prefix = "");
// Why the extraction refuses it.
std::string clashRefusal(const ClashingNames& names, const std::string& prefix = "");
// Names that look alike but lead to other files on this system (letter
// case, a "\" or ":" inside a name, which are no separators here), all
// in one archive; they unpack, each with the text "content of " and its
// name.
std::vector<RawZipEntry> namesThatLeadToOtherFiles(const std::string& prefix = "");

// The archive with the two entry counts of its end record set to 0, as a
// damaged writer leaves them; its central directory still holds the entries.
std::string countingNoEntries(std::string zip);

// An archive of one entry, name, that unpacks to 1 MiB of zeros.
std::string bigEntryZip(const std::string& name);
// Runs unpack in a child process that may write files of 64 KiB only: the
// write past that kills it (SIGXFSZ) half way through such an entry.
// True when the child died so.
bool killedHalfWay(const std::function<void()>& unpack);

// Raw deflate of `mebibytes` MiB of zero bytes (about 1 KiB each) and their CRC.
struct ZeroBomb {
  std::string data;
  uint32_t crc = 0;
};
ZeroBomb deflatedZeros(unsigned mebibytes);

}  // namespace crypto_test

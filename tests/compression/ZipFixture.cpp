/*
 * Builds zip archives for the tests in two ways. makeZips hands a hex-encoded list of archives and
 * entries to a Python script that writes them with zipfile. rawZip lays out local headers, a
 * central directory and an end record byte by byte from RawZipEntry values, which rawEntry,
 * bigEntryZip and the clash helpers fill. deflateWith is the one compressor: Z_FINISH gives
 * ordinary entries, and Z_FULL_FLUSH gives the repeatable blocks of deflatedZeros.
 * countingNoEntries edits a finished archive, and killedHalfWay runs an unpack in a forked child
 * whose file size limit kills it mid-write.
 */
#include "ZipFixture.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <csignal>

namespace crypto_test {

void makeZips(const TempDir& dir, const std::vector<ZipArchive>& archives) {
  std::string list;
  for (const auto& a : archives) {
    // Paths, names and contents go as hex, so spaces, newlines and any byte survive the
    // space-separated line format; "a b" becomes "612062", and the script decodes it again with
    // bytes.fromhex.
    list += "Z " + hex(a.path) + (a.stored ? " stored\n" : " deflated\n");
    for (const auto& e : a.entries) list += "E " + hex(e.name) + " " + hex(e.content) + "\n";
  }
  dir.write("entries.txt", list);
  dir.write("make_zip.py",
            "import sys, zipfile\n"
            "z = None\n"
            "for line in open(sys.argv[1]).read().split('\\n'):\n"
            "    if not line: continue\n"
            "    kind, a, b = (line.split(' ') + [''])[:3]\n"
            "    if kind == 'Z':\n"
            "        if z: z.close()\n"
            "        z = zipfile.ZipFile(bytes.fromhex(a).decode(), 'w',\n"
            "                            zipfile.ZIP_STORED if b == 'stored' else zipfile.ZIP_DEFLATED)\n"
            "    else:\n"
            "        z.writestr(zipfile.ZipInfo(bytes.fromhex(a).decode()), bytes.fromhex(b))\n"
            "if z: z.close()\n");
  // One Python run writes every archive; a nonzero exit returns from this helper and fails the
  // calling test, with the script's output as the message.
  auto r = runCommand("python3 " + dir.path("make_zip.py") + " " + dir.path("entries.txt"));
  ASSERT_EQ(r.exitCode, 0) << r.output;
}

namespace {

// Little-endian, as zip headers are: put32 with 0x12345678 appends the bytes 78 56 34 12.
void put16(std::string& out, uint32_t v) {
  out += char(v & 0xff);
  out += char((v >> 8) & 0xff);
}
void put32(std::string& out, uint32_t v) {
  put16(out, v & 0xffff);
  put16(out, v >> 16);
}

// Raw deflate (negative window bits, so no zlib header or trailer) at level 9 in a single call.
// The buffer is deflateBound plus 64 bytes of slack, so one deflate can take all the input, and
// the string is then cut to what was written.
std::string deflateWith(const std::string& bytes, int flush) {
  z_stream s{};
  deflateInit2(&s, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&s, bytes.size()) + 64, '\0');
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  s.avail_in = uInt(bytes.size());
  s.next_out = reinterpret_cast<Bytef*>(&out[0]);
  s.avail_out = uInt(out.size());
  deflate(&s, flush);
  out.resize(out.size() - s.avail_out);
  deflateEnd(&s);
  return out;
}

}  // namespace

std::string deflateRaw(const std::string& bytes) { return deflateWith(bytes, Z_FINISH); }

RawZipEntry rawEntry(const std::string& name, const std::string& content, bool deflated, uint32_t unixMode) {
  RawZipEntry e;
  e.name = name;
  e.deflated = deflated;
  e.data = deflated ? deflateRaw(content) : content;
  // The CRC is of the unpacked content even when data is deflated, and declaredSize is likewise
  // the unpacked length, so the entry is honest.
  e.crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(content.data()), uInt(content.size())));
  e.declaredSize = content.size();
  e.unixMode = unixMode;
  return e;
}

std::string rawZip(const std::vector<RawZipEntry>& entries) {
  std::string body, central;
  for (const auto& e : entries) {
    // The body length before this entry's local header is written is that header's offset; the
    // central record below points back at it.
    const uint32_t offset = uint32_t(body.size());
    const uint32_t method = e.deflated ? 8 : 0;
    put32(body, 0x04034b50);
    put16(body, 20);
    put16(body, 0);
    put16(body, method);
    put32(body, 0);  // time and date
    put32(body, e.crc);
    put32(body, uint32_t(e.data.size()));
    put32(body, uint32_t(e.declaredSize));
    put16(body, uint32_t(e.name.size()));
    put16(body, 0);
    body += e.name + e.data;

    // Each entry appears twice: a local header followed by its name and stored data in body, and a
    // matching record in central. Both carry the same CRC and sizes, so changing a RawZipEntry
    // field changes both places.
    put32(central, 0x02014b50);
    put16(central, (3 << 8) | 20);  // made on Unix
    put16(central, 20);
    put16(central, 0);
    put16(central, method);
    put32(central, 0);
    put32(central, e.crc);
    put32(central, uint32_t(e.data.size()));
    put32(central, uint32_t(e.declaredSize));
    put16(central, uint32_t(e.name.size()));
    put32(central, 0);  // extra and comment lengths
    put32(central, 0);  // disk and internal attributes
    // The upper 16 bits of the external attributes carry the Unix mode, so the default 0100644
    // marks a regular file readable by all and writable by its owner.
    put32(central, e.unixMode << 16);
    put32(central, offset);
    central += e.name;
  }
  std::string zip = body + central;
  // The central directory follows the body directly, so its offset in the end record is
  // body.size(). The two 16-bit entry counts start eight bytes after this signature, behind four
  // zero bytes, which countingNoEntries relies on.
  put32(zip, 0x06054b50);
  put32(zip, 0);
  put16(zip, uint32_t(entries.size()));
  put16(zip, uint32_t(entries.size()));
  put32(zip, uint32_t(central.size()));
  put32(zip, uint32_t(body.size()));
  put16(zip, 0);
  return zip;
}

// Each row holds two names that cannot both unpack. A third field gives the path that would be
// both a file and a folder, as in {"a", "a/b", "a"}; rows such as {"d/", "d"} count as one path
// twice.
const std::vector<ClashingNames>& namesThatClash() {
  static const std::vector<ClashingNames> table = {
      {"dup.txt", "dup.txt"}, {"dup.txt", "./dup.txt"}, {"d/x.txt", "d//x.txt"}, {"d/x.txt", "d/./x.txt"},
      {"d/", "d"},            {"d", "./d/"},            {"a", "a/b", "a"},       {"a/b", "a", "a"},
      {"a/sub/", "a", "a"},   {"a/b", "a/b//c", "a/b"},
  };
  return table;
}

std::string clashZip(const ClashingNames& names, const std::string& prefix) {
  const auto entry = [&](const std::string& name) {
    // Folder entries (trailing "/") get no content; the rest hold "from " and their own name, so
    // the two clashing files have different bytes.
    return rawEntry(prefix + name, name.back() == '/' ? "" : "from " + name);
  };
  // good.txt comes first, so an extraction that wrote entries before finding the clash would leave
  // it behind.
  return rawZip({rawEntry(prefix + "good.txt", "good"), entry(names.first), entry(names.second)});
}

std::string clashRefusal(const ClashingNames& names, const std::string& prefix) {
  const std::string first = prefix + names.first, second = prefix + names.second;
  // With prefix "R/" and {"a", "a/b", "a"} this gives "entry is a file and a folder at once: R/a
  // (R/a and R/a/b)".
  if (!names.fileAndFolder.empty())
    return "entry is a file and a folder at once: " + prefix + names.fileAndFolder + " (" + first + " and " + second +
           ")";
  // The second name is the one reported: {"dup.txt", "./dup.txt"} gives "duplicate entry name:
  // ./dup.txt (same as dup.txt)", and two equal names drop the parenthesis.
  return "duplicate entry name: " + second + (first == second ? "" : " (same as " + first + ")");
}

std::vector<RawZipEntry> namesThatLeadToOtherFiles(const std::string& prefix) {
  std::vector<RawZipEntry> entries;
  for (const char* name : {"a.txt", "A.txt", "d/x.txt", "D/x.txt", "d\\x.txt", "d/x.txt.", "d/.x.txt", "ab", "ab:c",
                           "x", "x\\y", "..:big.bin"})
    entries.push_back(rawEntry(prefix + name, "content of " + prefix + name));
  return entries;
}

std::string countingNoEntries(std::string zip) {
  // rfind takes the last end-record signature, and an archive without one comes back unchanged.
  // Eight bytes past the signature lie the two entry counts rawZip writes, and replace sets those
  // four bytes to zero.
  const size_t end = zip.rfind(std::string("PK\x05\x06", 4));
  if (end != std::string::npos) zip.replace(end + 8, 4, 4, '\0');
  return zip;
}

std::string bigEntryZip(const std::string& name) {
  // One MiB of zeros; the CRC and declaredSize match it, so the entry is valid and still long
  // enough to cross killedHalfWay's 64 KiB limit.
  const ZeroBomb zeros = deflatedZeros(1);
  RawZipEntry entry;
  entry.name = name;
  entry.data = zeros.data;
  entry.deflated = true;
  entry.crc = zeros.crc;
  entry.declaredSize = 1 << 20;
  return rawZip({entry});
}

bool killedHalfWay(const std::function<void()>& unpack) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_DFL);
    const rlimit noCore{0, 0}, limit{64 * 1024, 64 * 1024};
    ::setrlimit(RLIMIT_CORE, &noCore);
    ::setrlimit(RLIMIT_FSIZE, &limit);
    unpack();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // Only a death by SIGXFSZ counts; a normal exit, another signal or an unpack that never wrote 64
  // KiB all give false.
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ;
}

ZeroBomb deflatedZeros(unsigned mebibytes) {
  // After a full flush the compressor starts afresh, so one flushed MiB
  // repeats as it stands; an empty final block ends the stream.
  const std::string zeros(1 << 20, '\0');
  const std::string block = deflateWith(zeros, Z_FULL_FLUSH);
  ZeroBomb bomb;
  uLong crc = crc32(0, Z_NULL, 0);
  // crc32 with Z_NULL returns the initial CRC. The loop appends one flushed block and feeds one
  // MiB of zeros to the CRC per step, so data and CRC stay in step; with 0 mebibytes only the
  // final empty block remains.
  for (unsigned i = 0; i < mebibytes; ++i) {
    bomb.data += block;
    crc = crc32(crc, reinterpret_cast<const Bytef*>(zeros.data()), uInt(zeros.size()));
  }
  bomb.data += std::string("\x03\x00", 2);
  bomb.crc = uint32_t(crc);
  return bomb;
}

}  // namespace crypto_test

#include "ZipFixture.h"

#include <gtest/gtest.h>

namespace crypto_test {

void makeZips(const TempDir& dir, const std::vector<ZipArchive>& archives) {
  std::string list;
  for (const auto& a : archives) {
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
  auto r = runCommand("python3 " + dir.path("make_zip.py") + " " + dir.path("entries.txt"));
  ASSERT_EQ(r.exitCode, 0) << r.output;
}

}  // namespace crypto_test

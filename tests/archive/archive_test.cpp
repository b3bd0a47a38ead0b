#include <gtest/gtest.h>
#include <lzf.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <algorithm>
#include <random>
#include <sys/resource.h>
#include <sys/wait.h>

#include "engine/archive.h"

namespace fs = std::filesystem;
using bytes = std::vector<uint8_t>;

namespace {

bytes text(const std::string& s) { return bytes(s.begin(), s.end()); }

bytes noise(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  bytes b(n);
  for (auto& x : b) x = static_cast<uint8_t>(rng());
  return b;
}

uint32_t u32(const bytes& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// The item table entry (offset, stored, unpacked) of the item whose stored
// body equals or unpacks to `content`.
struct item_row {
  uint32_t offset, stored, unpacked;
};
std::vector<item_row> item_rows(const bytes& a) {
  const size_t count_at = 8 + size_t{u32(a, 4)} * 8;
  std::vector<item_row> rows;
  for (uint32_t i = 0; i < u32(a, count_at); ++i) {
    const size_t at = count_at + 4 + i * 12;
    rows.push_back({u32(a, at), u32(a, at + 4), u32(a, at + 8)});
  }
  return rows;
}

}  // namespace

TEST(Archive, LooksUpNamesIgnoringCaseAndServesBothBodyKinds) {
  const bytes page = text(std::string(2000, 'a') + "<html>repeated text compresses well</html>");
  const bytes picture = noise(3000, 7);  // does not compress: stored as is
  const bytes packed = engine::pack_archive({
      {"main.htm", page},
      {"modules/common/wordSound.js", text("function wordSound() {}")},
      {"img/Logo.PNG", picture},
      {"empty.txt", {}},
      {"mod", text("prefix of modules")},
      {"modules/b.css", text("b")},
  });
  ASSERT_EQ(0, std::memcmp(packed.data(), "SAr\0", 4));

  // One compressed and at least one stored body, with sizes as written.
  bool saw_compressed = false, saw_stored = false;
  for (const auto& row : item_rows(packed)) {
    if (row.unpacked == page.size()) saw_compressed = row.stored < page.size();
    if (row.unpacked == 0 && row.stored == picture.size()) saw_stored = true;
  }
  EXPECT_TRUE(saw_compressed);
  EXPECT_TRUE(saw_stored);

  engine::archive a;
  ASSERT_TRUE(a.open(packed.data(), packed.size()));
  EXPECT_EQ(6u, a.item_count());
  struct Case {
    const char* path;
    std::optional<bytes> want;
  } cases[] = {
      {"main.htm", page},
      {"MAIN.HTM", page},
      {"modules/common/wordSound.js", text("function wordSound() {}")},
      {"modules/common/wordsound.js", text("function wordSound() {}")},
      {"img/logo.png", picture},
      {"IMG/LOGO.png", picture},
      {"empty.txt", bytes{}},
      {"mod", text("prefix of modules")},
      {"modules/b.css", text("b")},
      {"modules", std::nullopt},          // a prefix of names, not an item
      {"modules/b.css2", std::nullopt},   // longer than an item
      {"missing.htm", std::nullopt},
      {"", std::nullopt},
      {"//main.htm", std::nullopt},       // the loader strips slashes, not the archive
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(c.want, a.get(c.path));
  }
  EXPECT_EQ(std::nullopt, a.get(std::string("main.htm\0", 9)));
}

TEST(Archive, NamesAreStoredInLowerCaseUtf16) {
  const bytes packed = engine::pack_archive({{"Ab", text("x")}});
  // Nodes: 'a', 'b', terminator (equal = item 1).
  ASSERT_EQ(3u, u32(packed, 4));
  const auto ch = [&](int node) { return packed[8 + node * 8] | (packed[9 + node * 8] << 8); };
  EXPECT_EQ('a', ch(0));
  EXPECT_EQ('b', ch(1));
  EXPECT_EQ(0, ch(2));
  EXPECT_EQ(1, packed[8 + 2 * 8 + 4]);
}

TEST(Archive, NonAsciiNamesRoundTrip) {
  const bytes packed = engine::pack_archive({{"字体/Ünï.txt", text("u")}, {"😀.png", text("e")}});
  engine::archive a;
  ASSERT_TRUE(a.open(packed.data(), packed.size()));
  EXPECT_EQ(text("u"), a.get("字体/Ünï.txt"));
  EXPECT_EQ(text("e"), a.get("😀.png"));
  EXPECT_EQ(std::nullopt, a.get("字体/ünï.txt"));  // only ASCII letters fold
}

TEST(Archive, RefusesNamesThatDifferOnlyInCase) {
  EXPECT_THROW(engine::pack_archive({{"a.htm", text("1")}, {"A.HTM", text("2")}}), std::runtime_error);
}

TEST(Archive, RejectsDamagedData) {
  const bytes packed = engine::pack_archive({{"main.htm", text(std::string(500, 'z'))}});
  engine::archive a;
  EXPECT_FALSE(a.open(nullptr, 0));
  EXPECT_FALSE(a.open(packed.data(), 11));
  bytes wrong_magic = packed;
  wrong_magic[2] = 'R';
  EXPECT_FALSE(a.open(wrong_magic.data(), wrong_magic.size()));
  bytes huge_count = packed;
  huge_count[7] = 0x7F;
  EXPECT_FALSE(a.open(huge_count.data(), huge_count.size()));

  // A truncated body is not found rather than read past the end.
  ASSERT_TRUE(a.open(packed.data(), packed.size() - 3));
  EXPECT_EQ(std::nullopt, a.get("main.htm"));

  // A tree whose lower link points back at itself ends the search.
  bytes cycle = packed;
  cycle[8 + 2] = 0;
  cycle[8 + 3] = 0;
  ASSERT_TRUE(a.open(cycle.data(), cycle.size()));
  EXPECT_EQ(std::nullopt, a.get("a"));
  EXPECT_FALSE(a.get("main.htm")->empty());

  a.close();
  EXPECT_FALSE(a.is_open());
  EXPECT_EQ(std::nullopt, a.get("main.htm"));
}

namespace {

// A 44-byte archive with one item "a" whose table entry declares `unpacked`
// bytes for its 4 stored bytes.
bytes one_item_archive(uint32_t unpacked) {
  bytes a{'S', 'A', 'r', 0};
  auto put16 = [&](uint16_t v) { a.insert(a.end(), {uint8_t(v), uint8_t(v >> 8)}); };
  auto put32 = [&](uint32_t v) { a.insert(a.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}); };
  put32(2);  // nodes: 'a', then the end of the name holding item 1
  for (uint16_t v : {uint16_t('a'), uint16_t(0xFFFF), uint16_t(1), uint16_t(0xFFFF)}) put16(v);
  for (uint16_t v : {uint16_t(0), uint16_t(0xFFFF), uint16_t(1), uint16_t(0xFFFF)}) put16(v);
  put32(1);
  put32(40);
  put32(4);
  put32(unpacked);
  a.insert(a.end(), {0x02, 'a', 'b', 'c'});  // LZF: a 3-byte literal run
  return a;
}

// Peak resident memory growth, in KiB, of one look-up run in a child process
// (so that the figure is the look-up's own), or -1 when the child failed.
long lookup_peak_growth_kib(const bytes& archive_bytes, bool expect_found) {
  const pid_t child = fork();
  if (child == 0) {
    engine::archive a;
    if (!a.open(archive_bytes.data(), archive_bytes.size())) _exit(2);
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    const bool found = a.get("a").has_value();
    getrusage(RUSAGE_SELF, &after);
    if (found != expect_found) _exit(3);
    const long growth = after.ru_maxrss - before.ru_maxrss;
    // The exit status carries the growth in MiB, capped.
    _exit(int(std::min<long>(growth / 1024, 100)) + 10);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) < 10) return -1;
  return long(WEXITSTATUS(status) - 10) * 1024;
}

}  // namespace

TEST(Archive, DeclaredSizesAreCheckedBeforeAnythingIsAllocated) {
  ASSERT_EQ(44u, one_item_archive(0).size());
  struct Case {
    const char* name;
    uint32_t unpacked;
    bool found;
  } cases[] = {
      {"the 4 stored bytes as they are", 0, true},
      {"the literal run unpacked", 3, true},
      {"more than LZF can unpack from 4 bytes", 4 * 88 + 88, false},
      {"just under the ceiling", uint32_t(engine::archive_max_unpacked_size - 1), false},
      {"4 GiB", 0xFFFFFFFFu, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const long growth = lookup_peak_growth_kib(one_item_archive(c.unpacked), c.found);
    ASSERT_GE(growth, 0);
    EXPECT_LT(growth, 8 * 1024);
  }
}

TEST(Archive, PackerToolRoundTripsAFolder) {
  const fs::path dir = fs::temp_directory_path() / ("pack-archive-test-" + std::to_string(getpid()));
  fs::remove_all(dir);
  const fs::path out = dir.string() + ".sar";
  const std::string cmd = std::string(PACK_ARCHIVE) + " '" + FIXTURE_DIR + "' '" + out.string() + "'";
  ASSERT_EQ(0, std::system(cmd.c_str()));
  std::ifstream in(out, std::ios::binary);
  const bytes packed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  fs::remove(out);

  engine::archive a;
  ASSERT_TRUE(a.open(packed.data(), packed.size()));
  size_t files = 0;
  for (const auto& e : fs::recursive_directory_iterator(FIXTURE_DIR)) {
    if (!e.is_regular_file()) continue;
    ++files;
    std::ifstream f(e.path(), std::ios::binary);
    const bytes want((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const std::string rel = e.path().lexically_relative(FIXTURE_DIR).generic_string();
    SCOPED_TRACE(rel);
    EXPECT_EQ(want, a.get(rel));
  }
  EXPECT_EQ(files, a.item_count());
  EXPECT_NE(0, std::system((std::string(PACK_ARCHIVE) + " /nonexistent-folder " + out.string() + " 2>/dev/null").c_str()));
}

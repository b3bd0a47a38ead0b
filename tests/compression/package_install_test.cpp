// Packages installed whole: course packages of several archives with a
// version file, and a theme's package that must hold its own folder only.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "ShellCommand.h"
#include "System.Compression/PackageInstall.h"
#include "ZipFixture.h"

using namespace crypto_test;
using namespace System::Compression;
namespace fs = std::filesystem;

namespace {

using Tree = std::map<std::string, std::string>;

// Every file under root with its bytes, and every folder (as "name/").
Tree readTree(const std::string& root) {
  Tree tree;
  if (!fs::exists(root)) return tree;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string rel = fs::relative(e.path(), root).generic_string();
    if (e.is_directory()) {
      tree[rel + "/"] = "";
    } else {
      std::ifstream in(e.path(), std::ios::binary);
      tree[rel] = std::string(std::istreambuf_iterator<char>(in), {});
    }
  }
  return tree;
}

// Writes the file, making its folders.
void put(const TempDir& dir, const std::string& name, const std::string& bytes) {
  fs::create_directories(fs::path(dir.path(name)).parent_path());
  dir.write(name, bytes);
}

// A zip whose last entry fails its CRC after good ones.
std::string damagedZip(const std::vector<RawZipEntry>& good) {
  std::vector<RawZipEntry> entries = good;
  RawZipEntry bad = rawEntry("zz_last.bin", "PAYLOAD-WITH-CRC", /*deflated=*/false);
  bad.data[0] = 'X';
  entries.push_back(bad);
  return rawZip(entries);
}

class PackageInstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    target_ = dir_.path("app_data/pkg");
    put(dir_, "app_data/pkg/version.json", "{\"version\": \"1.0\"}");
    put(dir_, "app_data/pkg/lesson1/course_data.db", "old lesson 1");
    put(dir_, "app_data/pkg/lesson2/course_data.db", "old lesson 2");
    put(dir_, "app_data/pkg/lesson2/old-only.txt", "only in 1.0");
    old_ = readTree(target_);
    lesson1_ = dir_.write("lesson1.zip", rawZip({rawEntry("course_data.db", "new lesson 1")}));
    lesson2_ = dir_.write("lesson2.zip", rawZip({rawEntry("course_data.db", "new lesson 2"), rawEntry("img/a.png", "A")}));
  }
  PackageRequest update(const std::string& second) const {
    return {target_, {{lesson1_, "lesson1"}, {second, "lesson2"}}, "", "version.json", "{\"version\": \"1.1\"}"};
  }
  std::vector<std::string> besideTheTarget() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_.path("app_data"))) names.push_back(e.path().filename().string());
    return names;
  }

  TempDir dir_;
  std::string target_, lesson1_, lesson2_;
  Tree old_;
};

}  // namespace

// Also from an archive whose end record counts no entries: its central
// directory holds them.
TEST_F(PackageInstallTest, AnUpdateReplacesTheWholeFolderWithTheVersionFile) {
  const std::string miscounted = dir_.write("miscounted.zip", countingNoEntries(dir_.read("lesson2.zip")));
  for (const std::string& second : {lesson2_, miscounted}) {
    SCOPED_TRACE(second);
    auto r = installPackage(update(second));
    ASSERT_EQ(r.code, 0) << r.message;
    EXPECT_EQ(readTree(target_), (Tree{{"version.json", "{\"version\": \"1.1\"}"},
                                       {"lesson1/", ""},
                                       {"lesson1/course_data.db", "new lesson 1"},
                                       {"lesson2/", ""},
                                       {"lesson2/course_data.db", "new lesson 2"},
                                       {"lesson2/img/", ""},
                                       {"lesson2/img/a.png", "A"}}));
    EXPECT_EQ(besideTheTarget(), std::vector<std::string>{"pkg"});
  }
}

// Whatever fails, the installed version stays byte for byte and nothing of
// the attempt is left beside it.
TEST_F(PackageInstallTest, AFailedUpdateLeavesTheOldVersionExactly) {
  const std::string damaged = dir_.write("damaged.zip", damagedZip({rawEntry("course_data.db", "new lesson 2")}));
  const std::string climbing =
      dir_.write("climbing.zip", rawZip({rawEntry("course_data.db", "x"), rawEntry("../lesson1/course_data.db", "y")}));
  const std::string empty = dir_.write("empty.zip", rawZip({}));
  struct Case {
    std::string second;
    std::string message;
  } cases[] = {
      {damaged, "crc error in entry: zz_last.bin"},
      {climbing, "entry name leaves the target folder: ../lesson1/course_data.db"},
      {dir_.path("missing.zip"), "not found src path"},
      {empty, "the package's archive holds no entries: " + empty},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    auto r = installPackage(update(c.second));
    EXPECT_EQ(r.code, -1);
    EXPECT_EQ(r.message, c.message);
    EXPECT_EQ(readTree(target_), old_);
    EXPECT_EQ(besideTheTarget(), std::vector<std::string>{"pkg"});
  }
  // A first download that fails leaves no folder at all.
  PackageRequest fresh = update(damaged);
  fresh.target = dir_.path("app_data/other");
  EXPECT_EQ(installPackage(fresh).code, -1);
  EXPECT_FALSE(fs::exists(fresh.target));
}

// An archive naming one file twice, however spelled, would let its second
// entry silently replace the first, and a file with an entry inside it
// could only be written part way: the package is refused and the installed
// version stays. Names that only look alike install each as its own file.
TEST_F(PackageInstallTest, AnArchiveWhoseNamesClashLeavesTheOldVersion) {
  for (const auto& names : namesThatClash()) {
    SCOPED_TRACE(names.first + " and " + names.second);
    auto r = installPackage(update(dir_.write("same.zip", clashZip(names))));
    EXPECT_EQ(r.code, -1);
    EXPECT_EQ(r.message, clashRefusal(names));
    EXPECT_EQ(readTree(target_), old_);
    EXPECT_EQ(besideTheTarget(), std::vector<std::string>{"pkg"});
  }
  const auto alike = namesThatLeadToOtherFiles();
  auto r = installPackage(update(dir_.write("alike.zip", rawZip(alike))));
  ASSERT_EQ(r.code, 0) << r.message;
  Tree expected{{"version.json", "{\"version\": \"1.1\"}"},
                {"lesson1/", ""},
                {"lesson1/course_data.db", "new lesson 1"},
                {"lesson2/", ""},
                {"lesson2/d/", ""},
                {"lesson2/D/", ""}};
  for (const auto& e : alike) expected["lesson2/" + e.name] = "content of " + e.name;
  EXPECT_EQ(readTree(target_), expected);
}

// A staging folder that a killed run left goes before the next install.
TEST_F(PackageInstallTest, WhatAKilledRunLeftIsRemovedFirst) {
  put(dir_, "app_data/.pkg.staging/unpacked/lesson1/stale.txt", "from a killed run");
  ASSERT_EQ(installPackage(update(lesson2_)).code, 0);
  EXPECT_FALSE(readTree(target_).count("lesson1/stale.txt"));
  EXPECT_EQ(besideTheTarget(), std::vector<std::string>{"pkg"});
}

// A theme's package holds its type's folder: anything beside it (another
// theme's folder, loose files) refuses the package, and a failed package
// leaves no folder, so the theme stays not downloaded.
TEST(ThemePackage, OnlyItsOwnFolderIsInstalled) {
  TempDir dir;
  const std::string themes = dir.path("theme") + "/";
  put(dir, "theme/Horse/learn/a.png", "horse picture");
  const Tree before = readTree(themes);
  const auto install = [&](const std::string& zip) {
    return installPackage({themes + "Rabbit", {{zip, ""}}, "Rabbit", "", ""});
  };
  struct Case {
    std::vector<RawZipEntry> entries;
    std::string message;
  } cases[] = {
      {{rawEntry("Rabbit/learn/a.png", "rabbit"), rawEntry("Horse/learn/a.png", "overwritten")},
       "entry outside the package's folder Rabbit: Horse"},
      {{rawEntry("learn/a.png", "loose")}, "entry outside the package's folder Rabbit: learn"},
      {{rawEntry("Rabbit", "a file")}, "the package holds no folder Rabbit"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].message);
    auto r = install(dir.write("bad" + std::to_string(i) + ".zip", rawZip(cases[i].entries)));
    EXPECT_EQ(r.message, cases[i].message);
    EXPECT_EQ(readTree(themes), before);
  }
  auto r = install(dir.write("half.zip", damagedZip({rawEntry("Rabbit/learn/a.png", "rabbit")})));
  EXPECT_EQ(r.message, "crc error in entry: zz_last.bin");
  EXPECT_EQ(readTree(themes), before);

  const std::string empty = dir.write("empty.zip", rawZip({}));
  r = install(empty);
  EXPECT_EQ(r.message, "the package's archive holds no entries: " + empty);
  EXPECT_EQ(readTree(themes), before);

  // Also from an archive whose end record counts no entries.
  const std::string good = rawZip({rawEntry("Rabbit/", ""), rawEntry("Rabbit/learn/a.png", "rabbit")});
  Tree after = before;
  after["Rabbit/"] = after["Rabbit/learn/"] = "";
  after["Rabbit/learn/a.png"] = "rabbit";
  for (const std::string& zip : {good, countingNoEntries(good)}) {
    r = install(dir.write("good.zip", zip));
    ASSERT_EQ(r.code, 0) << r.message;
    EXPECT_EQ(readTree(themes), after);
  }
}

TEST(ThemePackage, AnArchiveWhoseNamesClashIsNotInstalled) {
  TempDir dir;
  const std::string themes = dir.path("theme") + "/";
  put(dir, "theme/Horse/learn/a.png", "horse picture");
  const Tree before = readTree(themes);
  for (const auto& names : namesThatClash()) {
    SCOPED_TRACE(names.first + " and " + names.second);
    const std::string zip = dir.write("same.zip", clashZip(names, "Rabbit/"));
    auto r = installPackage({themes + "Rabbit", {{zip, ""}}, "Rabbit", "", ""});
    EXPECT_EQ(r.message, clashRefusal(names, "Rabbit/"));
    EXPECT_EQ(readTree(themes), before);
  }
  const auto alike = namesThatLeadToOtherFiles("Rabbit/");
  auto r = installPackage({themes + "Rabbit", {{dir.write("alike.zip", rawZip(alike)), ""}}, "Rabbit", "", ""});
  ASSERT_EQ(r.code, 0) << r.message;
  Tree tree = readTree(themes);
  for (const auto& e : alike) EXPECT_EQ(tree[e.name], "content of " + e.name) << e.name;
}

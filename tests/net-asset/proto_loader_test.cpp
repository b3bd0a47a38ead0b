/*
 * Tests ProtoLoader::load, which takes (name, text) pairs and builds their types into the loader's
 * own descriptor pool. findMessageType and newMessage then answer by exact full type name. Loading
 * goes in order and stops at the first file that fails, printing one line that names it on stderr.
 * Imports come from the given texts first and otherwise from files under the working directory.
 * The fixture therefore runs each test in a fresh temporary directory and restores the old one
 * afterwards.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "TestProtos.h"
#include "net-asset/ProtoLoader.h"

namespace fs = std::filesystem;

namespace {

const char* kGood = "syntax = \"proto3\"; package good; message A { int32 x = 1; }";
// kBroken and kUnknownType both fail to load: the first leaves out a field number, and the second
// names a type that nothing declares.
const char* kBroken = "syntax = \"proto3\"; package bad; message B { int32 x = ; }";
const char* kUnknownType = "syntax = \"proto3\"; package bad; message C { Missing m = 1; }";
// main.M needs dep.D from dep.proto, so it loads only when kDep is given or found on disk.
const char* kImportsDep =
    "syntax = \"proto3\"; import \"dep.proto\"; package main; message M { dep.D d = 1; }";
const char* kDep = "syntax = \"proto3\"; package dep; message D { string s = 1; }";

// Runs each case inside its own empty temporary working directory.
class ProtoLoaderTest : public ::testing::Test {
 protected:
  // The old directory is saved before changing into the new one so TearDown can return to it.
  // mkdtemp fills in the X's of tmpl in place.
  void SetUp() override {
    old_ = fs::current_path();
    char tmpl[] = "/tmp/proto-loader-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    fs::current_path(dir_);
  }
  void TearDown() override {
    // The old directory is restored first, so the temporary one is no longer the working directory
    // when remove_all deletes it.
    fs::current_path(old_);
    fs::remove_all(dir_);
  }
  void writeFile(const std::string& name, const std::string& text) {
    // Parent directories are created so nested names such as "sub/other.proto" can be written. The
    // temporary ofstream closes at the end of the statement.
    fs::create_directories((dir_ / name).parent_path());
    std::ofstream(dir_ / name) << text;
  }
  fs::path old_, dir_;
};

struct LoadResult {
  bool ok;
  std::string err;
};
// Captures only what load writes on stderr, so a row can require exactly one message line or none.
LoadResult loadCapturing(ProtoLoader& l, const ProtoLoader::FileList& files) {
  ::testing::internal::CaptureStderr();
  bool ok = l.load(files);
  return {ok, ::testing::internal::GetCapturedStderr()};
}

}  // namespace

// Lookups need the exact full name, so "A", ".good.A" and "good.a" are not found. When a later
// file fails, types from files already loaded stay. A repeated name keeps the first file and
// ignores the second text, so load succeeds and bad.B never exists.
TEST_F(ProtoLoaderTest, LoadsInOrderAndStopsAtTheFirstFailure) {
  struct Row {
    const char* what;
    ProtoLoader::FileList files;
    bool ok;
    std::string err;
    std::vector<std::string> found, missing;
  } rows[] = {
      {"empty map", {}, true, "", {}, {"good.A", "A"}},
      {"one good file", {{"good.proto", kGood}}, true, "", {"good.A"}, {".good.A", "A", "good.a"}},
      {"first fails", {{"bad.proto", kBroken}, {"good.proto", kGood}}, false,
       "load protobuf file failed, bad.proto\n", {}, {"good.A", "bad.B"}},
      {"second fails", {{"good.proto", kGood}, {"bad.proto", kBroken}}, false,
       "load protobuf file failed, bad.proto\n", {"good.A"}, {"bad.B"}},
      {"unknown type", {{"c.proto", kUnknownType}}, false, "load protobuf file failed, c.proto\n", {}, {"bad.C"}},
      {"import missing everywhere", {{"main.proto", kImportsDep}}, false, "load protobuf file failed, main.proto\n",
       {}, {"main.M", "dep.D"}},
      // Imports are served from the given texts whatever their order.
      {"import given later", {{"main.proto", kImportsDep}, {"dep.proto", kDep}}, true, "", {"main.M", "dep.D"}, {}},
      // A name already known is answered with the known file; its text is not parsed.
      {"same name twice", {{"good.proto", kGood}, {"good.proto", kBroken}}, true, "", {"good.A"}, {"bad.B"}},
      {"import outside the tree",
       {{"up.proto", "syntax = \"proto3\"; import \"../dep.proto\"; message U { dep.D d = 1; }"}}, false,
       "load protobuf file failed, up.proto\n", {}, {"U"}},
  };
  for (auto& row : rows) {
    SCOPED_TRACE(row.what);
    ProtoLoader l;
    LoadResult r = loadCapturing(l, row.files);
    EXPECT_EQ(r.ok, row.ok);
    EXPECT_EQ(r.err, row.err);  // no parser or builder messages
    for (auto& name : row.found) {
      EXPECT_NE(l.findMessageType(name), nullptr) << name;
      EXPECT_NE(l.newMessage(name), nullptr) << name;
    }
    for (auto& name : row.missing) {
      EXPECT_EQ(l.findMessageType(name), nullptr) << name;
      EXPECT_EQ(l.newMessage(name), nullptr) << name;
    }
  }
}

TEST_F(ProtoLoaderTest, ImportsNotGivenAreReadFromTheWorkingDirectory) {
  writeFile("dep.proto", kDep);
  writeFile("sub/other.proto", "syntax = \"proto3\"; package other; message O { int32 n = 1; }");
  ProtoLoader l;
  LoadResult r = loadCapturing(
      l, {{"main.proto", kImportsDep},
          {"two.proto", "syntax = \"proto3\"; import \"sub/other.proto\"; message T { other.O o = 1; }"}});
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.err, "");
  const auto* m = l.findMessageType("main.M");
  ASSERT_NE(m, nullptr);
  // The field's type is the very descriptor found as dep.D, so the import read from disk was
  // linked into the same pool.
  EXPECT_EQ(m->FindFieldByName("d")->message_type(), l.findMessageType("dep.D"));
  EXPECT_NE(l.findMessageType("other.O"), nullptr);
  // A file with no package declares T at the top level, so its bare name finds it.
  EXPECT_NE(l.findMessageType("T"), nullptr);
}

TEST_F(ProtoLoaderTest, GivenTextsNeverTouchTheDisk) {
  ProtoLoader l;
  ASSERT_TRUE(l.load({{"good.proto", kGood}}));
  // Loading from given texts writes nothing into the working directory.
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(ProtoLoaderTest, EachLoaderHasItsOwnPool) {
  ProtoLoader a, b;
  ASSERT_TRUE(a.load({{"good.proto", kGood}}));
  ASSERT_TRUE(b.load({{"good.proto", "syntax = \"proto3\"; package good; message A { string y = 1; }"}}));
  // Both loaders know a good.A from files with the same name, yet each keeps its own definition.
  EXPECT_NE(a.findMessageType("good.A")->FindFieldByName("x"), nullptr);
  EXPECT_EQ(b.findMessageType("good.A")->FindFieldByName("x"), nullptr);
  auto m = b.newMessage("good.A");
  EXPECT_EQ(m->GetDescriptor(), b.findMessageType("good.A"));
}

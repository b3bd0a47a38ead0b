// The Compression script object: symbols, modes, events and returned values.
#include <gtest/gtest.h>

#include <filesystem>

#include "ScriptErrorOf.h"
#include "ShellCommand.h"
#include "ZipFixture.h"
#include "compression/Compression.h"

using namespace crypto_test;
using engine::value;

namespace {

// Gathers the calls of the success and error handlers that options() adds, so a test can compare
// the order and arguments of events.
struct Events {
  std::vector<std::string> seen;  // "name(a, b)"
  value lastA;
  // Returns a map of the items plus a success and an error handler. Each handler records "name(a,
  // b)", writing "bytes" for a byte value and a trailing "#" after a symbol, so an error with the
  // symbol Failure and -1 reads "error(Failure#, -1)". The handlers capture this, so the Events
  // must outlive every call made with the map.
  value options(std::vector<std::pair<value, value>> items) {
    value o = value::make_map(std::move(items));
    for (const char* name : {"success", "error"})
      o.set_item(name, value::make_function([this, name](const engine::value_array& args) {
                   // lastA keeps the first argument of the latest event, so a test can compare it
                   // with the value the call returned.
                   lastA = args.at(0);
                   seen.push_back(std::string(name) + "(" + (args[0].is_bytes() ? "bytes" : args[0].to_string()) +
                                  (args[0].is_symbol() ? "#" : "") + ", " + args[1].to_string() + ")");
                   return value();
                 }));
    return o;
  }
};

// Null when the value holds no Compression asset.
Compression* object(const value& v) { return dynamic_cast<Compression*>(v.get_asset()); }

}  // namespace

TEST(CompressionObject, DataModeAndEvents) {
  value c = Compression::create(nullptr);
  Events ev;
  const value plain = value::make_bytes(std::string(5000, 'q').data(), 5000);

  // Data mode: the map has data and no paths. The packed bytes come back both as the result and as
  // the first argument of the success event.
  value packed = object(c)->compress(ev.options({{"type", value::symbol("gzip")}, {"data", plain}}));
  ASSERT_TRUE(packed.is_bytes());
  EXPECT_EQ(ev.seen, std::vector<std::string>{"success(bytes, 0)"});
  EXPECT_EQ(ev.lastA, packed);
  EXPECT_EQ(object(c)->decompress(ev.options({{"type", value::symbol("gzip")}, {"data", packed}})), plain);

  ev.seen.clear();
  // Three bytes that form no gzip stream; the same bytes given to zip below fail as well.
  value notGzip = value::make_bytes(std::vector<uint8_t>{1, 2, 3});
  EXPECT_TRUE(object(c)->decompress(ev.options({{"type", value::symbol("gzip")}, {"data", notGzip}})).is_null());
  // A failed zstd compression returns -1, where the failed decompressions return null. All three
  // still report Failure with -1 through the error handler.
  EXPECT_EQ(object(c)->compress(ev.options({{"type", value::symbol("zstd")}, {"data", plain}})), value(-1));
  EXPECT_TRUE(object(c)->decompress(ev.options({{"type", value::symbol("zip")}, {"data", notGzip}})).is_null());
  EXPECT_EQ(ev.seen, (std::vector<std::string>{"error(Failure#, -1)", "error(Failure#, -1)", "error(Failure#, -1)"}));

  // Without handlers only the returned value tells.
  EXPECT_EQ(object(c)->decompress(value::make_map({{"type", value::symbol("zip")},
                                                   {"data", object(c)->compress(value::make_map(
                                                                {{"type", value::symbol("zip")}, {"data", plain}}))}})),
            plain);
  // A type given as a string instead of a symbol, and data given as text instead of bytes, raise
  // script errors rather than error events; errorOf turns them into their messages.
  EXPECT_EQ(errorOf([&] { object(c)->compress(ev.options({{"type", value("zip")}, {"data", plain}})); }),
            "unkonw compression type(gzip, zip, zstd)");
  EXPECT_EQ(errorOf([&] { object(c)->compress(ev.options({{"type", value::symbol("gzip")}, {"data", "text"}})); }),
            "params error");
  // destroy returns 0.
  EXPECT_EQ(object(c)->destroy(), value(0));
}

TEST(CompressionObject, FileModes) {
  TempDir dir;
  value c = Compression::create(nullptr);
  Events ev;
  // The zip tool builds pkg.zip holding sub/a.txt; zipping from inside pkg keeps pkg out of the
  // entry names.
  ASSERT_EQ(runCommand("cd " + dir.path("") + " && mkdir -p pkg/sub && echo hi > pkg/sub/a.txt && "
                       "cd pkg && zip -qr ../pkg.zip sub").exitCode, 0);
  // A trailing "/" marks the output as a folder. Neither unpacked nor here exists yet, and the
  // unpack creates both.
  const value out = value(dir.path("unpacked/here") + "/");
  EXPECT_EQ(object(c)->decompress(
                ev.options({{"type", value::symbol("zip")}, {"inPath", dir.path("pkg.zip")}, {"outPath", out}})),
            value(0));
  EXPECT_EQ(dir.read("unpacked/here/sub/a.txt"), "hi\n");
  // The success event's first argument is the outPath string as given.
  EXPECT_EQ(ev.seen, std::vector<std::string>{"success(" + out.str() + ", 0)"});

  ev.seen.clear();
  // gzip has no file mode: the folder is made, then the call fails.
  EXPECT_EQ(object(c)->decompress(ev.options(
                {{"type", value::symbol("gzip")}, {"inPath", dir.path("pkg.zip")}, {"outPath", dir.path("g/")}})),
            value(-1));
  EXPECT_TRUE(std::filesystem::is_directory(dir.path("g")));
  // zip compression in file mode fails here. A missing input reports the symbol "not found src
  // path" instead of Failure.
  EXPECT_EQ(object(c)->compress(ev.options(
                {{"type", value::symbol("zip")}, {"inPath", dir.path("pkg.zip")}, {"outPath", dir.path("z")}})),
            value(-1));
  EXPECT_EQ(object(c)->decompress(ev.options(
                {{"type", value::symbol("zip")}, {"inPath", dir.path("none.zip")}, {"outPath", dir.path("n/")}})),
            value(-1));
  EXPECT_EQ(ev.seen, (std::vector<std::string>{"error(Failure#, -1)", "error(Failure#, -1)",
                                               "error(not found src path#, -1)"}));

  // file is a regular file, so file/sub/ cannot be made. That failure throws a script error rather
  // than calling the error handler.
  dir.write("file", "x");
  EXPECT_EQ(errorOf([&] {
              object(c)->decompress(ev.options(
                  {{"type", value::symbol("zip")}, {"inPath", dir.path("pkg.zip")}, {"outPath", dir.path("file/sub/")}}));
            }),
            "create output dir failed.");
}

TEST(CompressionObject, InstallPackage) {
  TempDir dir;
  value c = Compression::create(nullptr);
  Events ev;
  // theme.zip holds only the Rabbit folder; loose.zip holds Rabbit/learn/a.png plus a stray folder
  // beside it.
  ASSERT_EQ(runCommand("cd " + dir.path("") + " && mkdir -p Rabbit/learn && echo hi > Rabbit/learn/a.png && "
                       "zip -qr theme.zip Rabbit && zip -q loose.zip Rabbit/learn/a.png && "
                       "mkdir stray && echo x > stray/x && zip -qr loose.zip stray").exitCode, 0);
  // within names the one top folder the archive may hold. Its contents land in outPath with the
  // Rabbit prefix dropped, as the later read of themes/Rabbit/learn/a.png shows.
  const auto install = [&](const char* zip) {
    return object(c)->installPackage(ev.options(
        {{"parts", value::make_array({value::make_map({{"inPath", value(dir.path(zip))}}) })},
         {"outPath", value(dir.path("themes/Rabbit"))},
         {"within", value("Rabbit")}}));
  };
  // The stray entry makes loose.zip fail, and nothing is created, not even the target folder.
  EXPECT_EQ(install("loose.zip"), value(-1));
  EXPECT_FALSE(std::filesystem::exists(dir.path("themes/Rabbit")));
  EXPECT_EQ(install("theme.zip"), value(0));
  EXPECT_EQ(dir.read("themes/Rabbit/learn/a.png"), "hi\n");
  EXPECT_EQ(ev.seen, (std::vector<std::string>{"error(entry outside the package's folder Rabbit: stray#, -1)",
                                               "success(" + dir.path("themes/Rabbit") + ", 0)"}));
  // A request without parts is a script error.
  EXPECT_EQ(errorOf([&] { object(c)->installPackage(ev.options({{"outPath", value("x")}})); }),
            "installPackage: parts must be a list");
}

// Two names that cannot both unpack (one file twice, a file and an entry
// inside it) refuse the archive before anything is written, however the
// second is spelled; names that only look alike (letter case, a "\" or
// ":") are other files on this system and all unpack.
TEST(CompressionObject, AnArchiveWhoseNamesClashWritesNothing) {
  TempDir dir;
  value c = Compression::create(nullptr);
  const std::string out = dir.path("out") + "/";
  const auto unzip = [&](Events& ev, const std::string& zip) {
    return object(c)->decompress(
        ev.options({{"type", value::symbol("zip")}, {"inPath", value(zip)}, {"outPath", value(out)}}));
  };
  // Each table row gets a fresh out folder. The refusal must arrive through the error event, and
  // out must exist yet hold nothing, not even good.txt.
  for (const auto& names : namesThatClash()) {
    SCOPED_TRACE(names.first + " and " + names.second);
    std::filesystem::remove_all(out);
    Events ev;
    EXPECT_EQ(unzip(ev, dir.write("same.zip", clashZip(names))), value(-1));
    EXPECT_EQ(ev.seen, std::vector<std::string>{"error(" + clashRefusal(names) + "#, -1)"});
    EXPECT_TRUE(std::filesystem::is_empty(out));
  }
  Events ev;
  const auto alike = namesThatLeadToOtherFiles();
  // Every look-alike name unpacks as a separate file, each read back under its own name.
  EXPECT_EQ(unzip(ev, dir.write("alike.zip", rawZip(alike))), value(0));
  for (const auto& e : alike) EXPECT_EQ(dir.read("out/" + e.name), "content of " + e.name) << e.name;
}

// The entries are the central directory's, whatever its end record counts;
// an archive without any unpacks to nothing, but is no package: an install
// over the installed version keeps that.
TEST(CompressionObject, AnEndRecordCountingNoEntriesIsReadByItsDirectory) {
  TempDir dir;
  value c = Compression::create(nullptr);
  // One honest entry whose end record is then set to claim zero entries; the unpack still finds
  // a.png through the central directory.
  const std::string miscounted = dir.write("miscounted.zip", countingNoEntries(rawZip({rawEntry("a.png", "new")})));
  // rawZip of no entries is an end record alone. It unpacks to an empty folder but fails as a
  // package.
  const std::string empty = dir.write("empty.zip", rawZip({}));
  Events ev;
  const auto unzip = [&](const std::string& zip, const std::string& out) {
    return object(c)->decompress(
        ev.options({{"type", value::symbol("zip")}, {"inPath", value(zip)}, {"outPath", value(dir.path(out) + "/")}}));
  };
  EXPECT_EQ(unzip(miscounted, "m"), value(0));
  EXPECT_EQ(dir.read("m/a.png"), "new");
  EXPECT_EQ(unzip(empty, "e"), value(0));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path("e")));

  // An installed version that the failed install must leave untouched.
  std::filesystem::create_directories(dir.path("themes/Rabbit"));
  dir.write("themes/Rabbit/a.png", "old");
  ev.seen.clear();
  const auto install = [&](const std::string& zip) {
    return object(c)->installPackage(
        ev.options({{"parts", value::make_array({value::make_map({{"inPath", value(zip)}})})},
                    {"outPath", value(dir.path("themes/Rabbit"))}}));
  };
  // Even without within, the install refuses an archive with no entries and keeps the old a.png;
  // the miscounted archive then replaces it.
  EXPECT_EQ(install(empty), value(-1));
  EXPECT_EQ(dir.read("themes/Rabbit/a.png"), "old");
  EXPECT_EQ(install(miscounted), value(0));
  EXPECT_EQ(dir.read("themes/Rabbit/a.png"), "new");
  EXPECT_EQ(ev.seen, (std::vector<std::string>{"error(the package's archive holds no entries: " + empty + "#, -1)",
                                               "success(" + dir.path("themes/Rabbit") + ", 0)"}));
}

// An unpack killed half way through a file leaves its temporary inside the
// target folder, whatever the entry's name; the next unpack there removes it.
TEST(CompressionObject, AnUnpackKilledHalfWayLeavesItsTemporaryInsideTheTargetUntilTheNext) {
  TempDir dir;
  value c = Compression::create(nullptr);
  // The entry name puts ".." and ":" in one name, where ":" is no separator, so the temporary must
  // still land inside out.
  const std::string zip = dir.write("big.zip", bigEntryZip("..:big.bin"));
  const std::string box = dir.path("box"), out = box + "/out/";
  const auto unzip = [&] {
    Events ev;
    return object(c)->decompress(
        ev.options({{"type", value::symbol("zip")}, {"inPath", value(zip)}, {"outPath", value(out)}}));
  };
  // Lists, relative to box, every file or folder under box whose name starts with ".unzip-",
  // including any beside out.
  const auto temporaries = [&] {
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::recursive_directory_iterator(box))
      if (e.path().filename().string().rfind(".unzip-", 0) == 0)
        found.push_back(std::filesystem::relative(e.path(), box).generic_string());
    return found;
  };
  // Through fork the child shares the parent's Compression object; it must die of SIGXFSZ after
  // writing 64 KiB of the 1 MiB entry.
  ASSERT_TRUE(killedHalfWay([&] { unzip(); }));
  const auto left = temporaries();
  // Exactly one temporary remains, and it lies under out/, not in box itself.
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].rfind("out/", 0), 0u) << left[0];

  // A second unpack without the size limit succeeds, removes the leftover and writes the whole
  // entry, 1048576 bytes.
  EXPECT_EQ(unzip(), value(0));
  EXPECT_EQ(temporaries(), std::vector<std::string>{});
  EXPECT_EQ(std::filesystem::file_size(out + "..:big.bin"), 1u << 20);
}

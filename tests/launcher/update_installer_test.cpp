#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>

#include "LauncherLog.h"
#include "UpdateInstaller.h"
#include "UpdateRun.h"
#include "WaitUntil.h"
#include "update_launcher.h"
#include "ZipFixture.h"
#include "System.Security.Cryptopp/FileDigest.h"

namespace fs = std::filesystem;

namespace {

using Tree = std::map<std::string, std::string>;

void writeTree(const fs::path& root, const Tree& tree) {
  for (const auto& [rel, content] : tree) {
    fs::create_directories((root / rel).parent_path());
    std::ofstream(root / rel, std::ios::binary) << content;
  }
}

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every file below root but the update's own folder.
Tree readTree(const fs::path& root) {
  Tree tree;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string rel = it->path().lexically_relative(root).generic_string();
    if (rel == "data") {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file()) tree[rel] = readFile(it->path());
  }
  return tree;
}

const Tree kOld = {{"QUILLMAR.exe", "old client"}, {"res", "old res"}, {"LAUNCHER.exe", "old launcher"},
                   {"keep.txt", "not in the package"}, {"lib/old.so", "old lib"}, {"version.json", "{\"v\": 1}"}};
const std::string kNewVersion = "{\"v\": 2}";
const Tree kPackage = {{"QUILLMAR.exe", "new client"}, {"res", "new res"}, {"LAUNCHER.exe", "new launcher"},
                       {"launcher.exe", "another name"}, {"lib/sub/x.so", "new lib"}, {"added.txt", "added"}};

Tree installedTree() {
  Tree tree = kOld;
  for (const auto& [rel, content] : kPackage)
    if (rel != "LAUNCHER.exe") tree[rel] = content;
  return tree;
}

Tree installedWithVersion() {
  Tree tree = installedTree();
  tree["version.json"] = kNewVersion;
  return tree;
}

// Every folder below root but the update's own.
std::set<std::string> foldersOf(const fs::path& root) {
  std::set<std::string> found;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string rel = it->path().lexically_relative(root).generic_string();
    if (rel == "data") it.disable_recursion_pending();
    else if (it->is_directory()) found.insert(rel);
  }
  return found;
}

class UpdateInstallerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    work_ = fs::temp_directory_path() / ("update-installer-test-" + std::to_string(::getpid()));
    fs::remove_all(work_);
    writeTree(work_, kOld);
    writeTree(folders().unpacked, kPackage);
  }
  void TearDown() override { fs::remove_all(work_); }
  InstallFolders folders() const { return InstallFolders(work_.string()); }
  // Zip files named 0.zip, 1.zip... of the packages, in one run of the
  // writer (starting it is the slow part).
  void makePackages(const std::vector<std::vector<crypto_test::ZipEntry>>& packages) {
    std::vector<crypto_test::ZipArchive> archives;
    for (size_t i = 0; i < packages.size(); ++i) archives.push_back({zips_.path(std::to_string(i) + ".zip"), packages[i]});
    crypto_test::makeZips(zips_, archives);
  }
  static std::vector<crypto_test::ZipEntry> entriesOf(const Tree& tree) {
    std::vector<crypto_test::ZipEntry> entries;
    for (const auto& [rel, content] : tree) entries.push_back({rel, content});
    return entries;
  }
  // Package number i as the downloaded package; its SHA-256.
  std::string download(size_t i) {
    fs::create_directories(folders().update);
    fs::copy_file(zips_.path(std::to_string(i) + ".zip"), folders().package, fs::copy_options::overwrite_existing);
    return System::Security::sha256OfFile(folders().package);
  }

  fs::path work_;
  crypto_test::TempDir zips_;
};

TEST_F(UpdateInstallerTest, InstallsEveryFileSubFoldersIncludedButTheUpdater) {
  const InstallResult result = installUnpacked(folders());
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(readTree(work_), installedTree());
  // What was installed leaves the unpack folder; the updater stays there for
  // the client to move, and nothing of the install is left behind.
  EXPECT_EQ(readTree(folders().unpacked), (Tree{{"LAUNCHER.exe", "new launcher"}}));
  EXPECT_FALSE(fs::exists(folders().backup));
  EXPECT_FALSE(fs::exists(folders().journal));
  EXPECT_EQ(recoverInterruptedInstall(folders()), "");
}

TEST_F(UpdateInstallerTest, AFailedCopyLeavesTheOldVersionWhole) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& work)> spoil;
  };
  const Case cases[] = {
      {"a file where the package has a folder", [](const fs::path& w) { fs::remove_all(w / "lib");
                                                                       std::ofstream(w / "lib") << "in the way"; }},
      {"a folder where the package has a file", [](const fs::path& w) { fs::remove(w / "res");
                                                                       fs::create_directories(w / "res/x"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    c.spoil(work_);
    const Tree before = readTree(work_);
    const InstallResult result = installUnpacked(folders());
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error.find("failed"), std::string::npos) << result.error;
    EXPECT_EQ(readTree(work_), before);
    EXPECT_FALSE(fs::exists(folders().journal));
  }
}

// Runs install in a child process; its exit status, or the signal that
// ended it.
int inChild(const std::function<bool()>& install) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(install() ? 0 : 1);
  int status = 0;
  ::waitpid(child, &status, 0);
  return status;
}

// The version file installs with the files: after any kill and the next
// start, the files and "version.json" are both old or both new, and a
// rolled-back install leaves none of the folders it made.
TEST_F(UpdateInstallerTest, AKillAtAnyStepLeavesTheOldOrTheNewVersionAfterTheNextStart) {
  makePackages({entriesOf(kPackage)});
  const std::set<std::string> oldFolders = foldersOf(work_);
  bool sawOld = false, sawNew = false;
  for (int killAt = 1;; ++killAt) {
    SCOPED_TRACE(killAt);
    TearDown();
    SetUp();
    fs::remove_all(folders().unpacked);
    // A stale file of an older package in the unpack folder too.
    writeTree(folders().unpacked, {{"stale.txt", "older package"}});
    const std::string sha = download(0);
    const int status = inChild([&] {
      return installPackage(folders(), sha, kNewVersion, [killAt](int step) {
        if (step == killAt) ::raise(SIGKILL);
      }).ok;
    });
    if (WIFEXITED(status)) {  // every step passed
      EXPECT_EQ(WEXITSTATUS(status), 0);
      EXPECT_EQ(readTree(work_), installedWithVersion());
      break;
    }
    ASSERT_TRUE(WIFSIGNALED(status));

    const std::string outcome = recoverInterruptedInstall(folders());
    const Tree tree = readTree(work_);
    if (outcome == "rolled back" || tree == kOld) {
      EXPECT_EQ(tree, kOld) << outcome;
      EXPECT_EQ(foldersOf(work_), oldFolders);
      sawOld = true;
    } else {
      // "" after the last step: the install had wholly ended.
      EXPECT_TRUE(outcome == "finished" || outcome.empty()) << outcome;
      EXPECT_EQ(tree, installedWithVersion());
      sawNew = true;
    }
    EXPECT_FALSE(fs::exists(folders().journal));
    EXPECT_FALSE(fs::exists(folders().backup));
  }
  EXPECT_TRUE(sawOld && sawNew);
}

TEST_F(UpdateInstallerTest, AFileOpenForReadingKeepsItsBytesWhileReplaced) {
  std::ifstream open(work_ / "QUILLMAR.exe", std::ios::binary);
  ASSERT_TRUE(installUnpacked(folders()).ok);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(open), std::istreambuf_iterator<char>()), "old client");
  EXPECT_EQ(readFile(work_ / "QUILLMAR.exe"), "new client");
}

TEST_F(UpdateInstallerTest, ThePackageDigestIsCheckedWithSha256) {
  const fs::path package = work_ / "pc_app.zip";
  std::ofstream(package, std::ios::binary) << "abc";
  const std::string abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  EXPECT_TRUE(packageDigestMatches(package.string(), abc));
  EXPECT_TRUE(packageDigestMatches(package.string(), "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"));
  EXPECT_FALSE(packageDigestMatches(package.string(), std::string(64, '0')));
  EXPECT_FALSE(packageDigestMatches(package.string(), ""));
  EXPECT_FALSE(packageDigestMatches((work_ / "missing.zip").string(), abc));
}

// Every way a package can fail, against the same installed tree: what is
// installed afterwards, file by file, and why the install stopped.
TEST_F(UpdateInstallerTest, PackagesInstallWhollyOrNotAtAll) {
  const bool root = ::geteuid() == 0;
  struct Case {
    const char* name;
    std::vector<crypto_test::ZipEntry> package;
    Tree expected;
    const char* error;  // empty: installed
    // Runs in the install's own process before it starts.
    std::function<void(const fs::path& work)> before = {};
    std::string sha = "";  // empty: the package's own
    std::string version = kNewVersion;
  };
  const Tree flatNew = [] {
    Tree t = kOld;
    t["QUILLMAR.exe"] = "new client";
    t["res"] = "new res";
    t["version.json"] = kNewVersion;
    return t;
  }();
  const Tree nested = [] {
    Tree t = kOld;
    t["version.json"] = kNewVersion;
    t["QUILLMAR.exe"] = "new client";
    t["lib/old.so"] = "new old lib";
    t["lib/sub/deeper/x.so"] = "new lib";
    return t;
  }();
  const std::string big(256 * 1024, 'b');
  const Case cases[] = {
      {"flat", {{"QUILLMAR.exe", "new client"}, {"res", "new res"}}, flatNew, ""},
      {"sub-folders",
       {{"lib/", ""}, {"lib/sub/deeper/x.so", "new lib"}, {"QUILLMAR.exe", "new client"}, {"lib/old.so", "new old lib"}},
       nested, ""},
      {"an entry climbing out", {{"QUILLMAR.exe", "new client"}, {"../escaped.txt", "out"}}, kOld,
       "decompress file failed"},
      {"an absolute entry", {{"QUILLMAR.exe", "new client"}, {"/tmp/quillmar-absolute-entry.txt", "out"}}, kOld,
       "decompress file failed"},
      {"a digest that does not match", {{"QUILLMAR.exe", "new client"}}, kOld, "package check failed",
       nullptr, std::string(64, 'a')},
      {"no digest from the service", {{"QUILLMAR.exe", "new client"}}, kOld, "package check failed", nullptr,
       "missing"},
      {"a target folder that cannot be written",
       {{"QUILLMAR.exe", "new client"}, {"lib/new.so", "new"}, {"res", "new res"}}, kOld, "copy file failed",
       [root](const fs::path& w) {
         // Root passes permission checks: the install runs as nobody.
         if (root) {
           for (const auto& e : fs::recursive_directory_iterator(w)) ::lchown(e.path().c_str(), 65534, 65534);
           ::lchown(w.c_str(), 65534, 65534);
         }
         fs::permissions(w / "lib", fs::perms::owner_read | fs::perms::owner_exec);
         if (root && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
       }},
      {"a full disk", {{"QUILLMAR.exe", "new client"}, {"res", big}}, kOld, "decompress file failed",
       [](const fs::path&) {
         ::signal(SIGXFSZ, SIG_IGN);
         rlimit limit{64 * 1024, 64 * 1024};
         ::setrlimit(RLIMIT_FSIZE, &limit);
       }},
      // An empty package would only change the version.
      {"no entries", {}, kOld, "the package holds no files"},
      {"only folders", {{"lib/", ""}, {"lib/sub/", ""}}, kOld, "the package holds no files"},
  };
  std::vector<std::vector<crypto_test::ZipEntry>> packages;
  for (const Case& c : cases) packages.push_back(c.package);
  makePackages(packages);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    // What an older package left in the unpack folder is never installed.
    fs::remove_all(folders().unpacked);
    writeTree(folders().unpacked, {{"stale.txt", "older package"}, {"lib/stale.so", "older"}});
    std::string sha = download(i);
    if (!c.sha.empty()) sha = c.sha == "missing" ? "" : c.sha;
    const fs::path errorFile = work_.parent_path() / ("install-error-" + std::to_string(::getpid()));
    const int status = inChild([&] {
      if (c.before) c.before(work_);
      const InstallResult r = installPackage(folders(), sha, c.version);
      std::ofstream(errorFile) << r.error;
      return r.ok;
    });
    fs::permissions(work_ / "lib", fs::perms::owner_all);
    const std::string error = readFile(errorFile);
    fs::remove(errorFile);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), *c.error ? 1 : 0) << error;
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    EXPECT_EQ(readTree(work_), c.expected);
    EXPECT_FALSE(fs::exists(work_.parent_path() / "escaped.txt"));
    EXPECT_FALSE(fs::exists("/tmp/quillmar-absolute-entry.txt"));
    // The package goes in every outcome; nothing of the install is left.
    EXPECT_FALSE(fs::exists(folders().package));
    EXPECT_FALSE(fs::exists(folders().journal));
    EXPECT_FALSE(fs::exists(folders().backup));
  }
}

// A package naming one file twice, however spelled, is refused before
// anything is installed: its second entry would silently win; so is one
// holding a file and an entry inside it. Names that only look alike
// install each as its own file.
TEST_F(UpdateInstallerTest, APackageWhoseNamesClashIsNotInstalled) {
  for (const auto& names : crypto_test::namesThatClash()) {
    SCOPED_TRACE(names.first + " and " + names.second);
    TearDown();
    SetUp();
    fs::create_directories(folders().update);
    std::ofstream(folders().package, std::ios::binary) << crypto_test::clashZip(names);
    const InstallResult r = installPackage(folders(), System::Security::sha256OfFile(folders().package), kNewVersion);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("decompress file failed: " + folders().package + " to " + folders().unpacked + ". (" +
                           crypto_test::clashRefusal(names) + ")"),
              std::string::npos)
        << r.error;
    EXPECT_EQ(readTree(work_), kOld);
    EXPECT_FALSE(fs::exists(folders().package));
    EXPECT_FALSE(fs::exists(folders().journal));
  }
  const auto alike = crypto_test::namesThatLeadToOtherFiles();
  std::ofstream(folders().package, std::ios::binary) << crypto_test::rawZip(alike);
  const InstallResult r = installPackage(folders(), System::Security::sha256OfFile(folders().package), kNewVersion);
  ASSERT_TRUE(r.ok) << r.error;
  Tree expected = kOld;
  expected["version.json"] = kNewVersion;
  for (const auto& e : alike) expected[e.name] = "content of " + e.name;
  EXPECT_EQ(readTree(work_), expected);
}

// The package's entries are those of its central directory, whatever its
// end record counts.
TEST_F(UpdateInstallerTest, APackageWhoseEndRecordCountsNoEntriesInstallsItsEntries) {
  fs::create_directories(folders().update);
  std::ofstream(folders().package, std::ios::binary) << crypto_test::countingNoEntries(crypto_test::rawZip(
      {crypto_test::rawEntry("QUILLMAR.exe", "new client"), crypto_test::rawEntry("lib/sub/x.so", "new lib")}));
  const InstallResult r = installPackage(folders(), System::Security::sha256OfFile(folders().package), kNewVersion);
  ASSERT_TRUE(r.ok) << r.error;
  Tree expected = kOld;
  expected["version.json"] = kNewVersion;
  expected["QUILLMAR.exe"] = "new client";
  expected["lib/sub/x.so"] = "new lib";
  EXPECT_EQ(readTree(work_), expected);
}

// The archive's execute bits reach the installed file, a new one or one
// that replaces a plain file.
TEST_F(UpdateInstallerTest, ExecutablesKeepTheModeThePackageRecords) {
  fs::create_directories(folders().update);
  std::ofstream(folders().package, std::ios::binary)
      << crypto_test::rawZip({crypto_test::rawEntry("QUILLMAR.exe", "new client", true, 0100755),
                              crypto_test::rawEntry("tools/helper", "#!/bin/sh\n", true, 0100755),
                              crypto_test::rawEntry("res", "new res", true, 0100644)});
  const InstallResult r = installPackage(folders(), System::Security::sha256OfFile(folders().package), kNewVersion);
  ASSERT_TRUE(r.ok) << r.error;
  const auto mode = [&](const char* rel) { return unsigned(fs::status(work_ / rel).permissions()) & 0777; };
  EXPECT_EQ(mode("QUILLMAR.exe"), 0755u);
  EXPECT_EQ(mode("tools/helper"), 0755u);
  EXPECT_EQ(mode("res") & 0111, 0u);
  EXPECT_EQ(readFile(work_ / "version.json"), kNewVersion);
}

// A killed download's part files and a killed write of the version file
// are gone after the next start; other files stay.
TEST_F(UpdateInstallerTest, TheNextStartRemovesWhatKilledRunsLeft) {
  writeTree(work_, {{"data/update/pc_app.zip.part-Ab12Cd", "half"},
                    {"data/update/other.zip.part-000001", "half"},
                    {"data/update/notes.txt", "kept"},
                    {"data/update/.unzip-Ab12Cd", "half, from an older build"},
                    {"version.json.copy-4242-0", "{\"v\": 2"},
                    {"keep.part-x", "not the updater's"}});
  recoverAtStart(folders());
  EXPECT_FALSE(fs::exists(work_ / "data/update/pc_app.zip.part-Ab12Cd"));
  EXPECT_FALSE(fs::exists(work_ / "data/update/other.zip.part-000001"));
  EXPECT_FALSE(fs::exists(work_ / "data/update/.unzip-Ab12Cd"));
  EXPECT_FALSE(fs::exists(work_ / "version.json.copy-4242-0"));
  EXPECT_TRUE(fs::exists(work_ / "data/update/notes.txt"));
  EXPECT_TRUE(fs::exists(work_ / "keep.part-x"));
  EXPECT_EQ(readFile(work_ / "version.json"), "{\"v\": 1}");
}

// At its start the client copies the next updater from the unpack folder
// over the installed one (updateLauncher), through a temporary file beside
// it. Killed half way through, it leaves that file; the updater's next
// start removes it, and the installed updater is the old one, whole.
TEST_F(UpdateInstallerTest, TheNextStartRemovesTheCopyOfAClientKilledWhilePuttingTheUpdaterInPlace) {
  const fs::path source = fs::path(folders().unpacked) / "LAUNCHER.exe";
  fs::remove(source);
  // A pipe as the source: the copy gets what the test writes, then waits.
  ASSERT_EQ(::mkfifo(source.c_str(), 0600), 0);
  const pid_t client = ::fork();
  ASSERT_GE(client, 0);
  if (client == 0) {
    if (::chdir(work_.c_str()) != 0) ::_exit(3);
    updateLauncher();
    ::_exit(0);
  }
  const auto copies = [&] {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(work_))
      if (e.path().filename().string().rfind("LAUNCHER.exe.copy-", 0) == 0) found.push_back(e.path().string());
    return found;
  };
  int pipe = -1;
  EXPECT_TRUE(waitUntil([&] { return (pipe = ::open(source.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0; }));
  const std::string half = "new laun";
  EXPECT_EQ(::write(pipe, half.data(), half.size()), ssize_t(half.size()));
  EXPECT_TRUE(waitUntil([&] {
    const auto found = copies();
    std::error_code ec;
    return found.size() == 1 && fs::file_size(found[0], ec) == half.size();
  }));
  ::kill(client, SIGKILL);
  ::waitpid(client, nullptr, 0);
  ::close(pipe);
  ASSERT_EQ(copies().size(), 1u);
  EXPECT_EQ(readFile(work_ / "LAUNCHER.exe"), "old launcher");

  recoverAtStart(folders());
  EXPECT_TRUE(copies().empty());
  EXPECT_EQ(readFile(work_ / "LAUNCHER.exe"), "old launcher");
}

// An unpack killed half way through a file leaves its temporary inside the
// unpack folder, whatever the entry's name, and the next start removes it.
TEST_F(UpdateInstallerTest, TheNextStartRemovesTheTemporaryOfAnUnpackKilledHalfWay) {
  fs::create_directories(folders().update);
  std::ofstream(folders().package, std::ios::binary) << crypto_test::bigEntryZip("lib/..:big.bin");
  const std::string sha = System::Security::sha256OfFile(folders().package);
  const auto temporaries = [&] {
    std::vector<std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(folders().update))
      if (e.path().filename().string().rfind(".unzip-", 0) == 0)
        found.push_back(e.path().lexically_relative(folders().update).generic_string());
    return found;
  };
  ASSERT_TRUE(crypto_test::killedHalfWay([&] { installPackage(folders(), sha, kNewVersion); }));
  const auto left = temporaries();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].rfind("pc_app/lib/", 0), 0u) << left[0];

  recoverAtStart(folders());
  EXPECT_EQ(temporaries(), std::vector<std::string>{});
  EXPECT_EQ(readTree(work_), kOld);
}

// A process that stands for the client: a real child under a private name.
class StandInClient : public ProcessControl {
 public:
  explicit StandInClient(std::string name) : name_(std::move(name)) {}
  int find(const std::string&) override { return findProcess(name_); }

 private:
  std::string name_;
};

TEST_F(UpdateInstallerTest, TheUpdateRunRefusesWhileTheClientRunsAndLogsEveryOutcome) {
  const fs::path log = work_ / "data/log/launcher.log";
  fs::create_directories(log.parent_path());
  ASSERT_TRUE(openLogFile(log.string(), LOG_LEVEL_DEBUG));

  const std::string name = "QuillmarStandIn" + std::to_string(::getpid());
  const fs::path exe = work_.parent_path() / name;
  fs::copy_file("/bin/sleep", exe, fs::copy_options::overwrite_existing);
  const pid_t client = ::fork();
  if (client == 0) {
    ::execl(exe.c_str(), exe.c_str(), "30", nullptr);
    ::_exit(127);
  }
  StandInClient processes(name);
  for (int i = 0; i < 500 && processes.find("") == -1; ++i) ::usleep(10000);
  makePackages({entriesOf(kPackage)});
  std::string sha = download(0);
  EXPECT_FALSE(doUpdate(folders(), sha, kNewVersion, processes));
  EXPECT_FALSE(fs::exists(folders().package));
  ::kill(client, SIGKILL);
  ::waitpid(client, nullptr, 0);
  fs::remove(exe);

  download(0);
  EXPECT_FALSE(doUpdate(folders(), std::string(64, '0'), kNewVersion, processes));
  EXPECT_EQ(readTree(work_), kOld);
  // Killed half way, then the next start rolls the install back.
  sha = download(0);
  EXPECT_TRUE(WIFSIGNALED(inChild([&] {
    return installPackage(folders(), sha, kNewVersion, [](int step) {
      if (step == 5) ::raise(SIGKILL);
    }).ok;
  })));
  recoverAtStart(folders());
  EXPECT_EQ(readTree(work_), kOld);
  sha = download(0);
  EXPECT_TRUE(doUpdate(folders(), sha, kNewVersion, processes));
  EXPECT_EQ(readTree(work_), installedWithVersion());
  closeLogFile();

  const std::string text = readFile(log);
  EXPECT_NE(text.find("INFO  "), std::string::npos) << text;
  EXPECT_NE(text.find(": QUILLMAR.exe is running.\n"), std::string::npos) << text;
  EXPECT_NE(text.find("ERROR "), std::string::npos) << text;
  EXPECT_NE(text.find(": package check failed: " + folders().package + " has SHA-256 "), std::string::npos) << text;
  EXPECT_NE(text.find(": an interrupted update was rolled back; the previous version is kept\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find(": update success\n"), std::string::npos) << text;
}

}  // namespace

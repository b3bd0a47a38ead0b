#include "UpdateInstaller.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "FileUtil.h"
#include "System.Compression/ZipImpl.h"
#include "System.Security.Cryptopp/FileDigest.h"

namespace fs = std::filesystem;

namespace {

const char* const kLeftForTheClient = "LAUNCHER.exe";
const char* const kVersionFile = "version.json";
const char* const kInstalling = "installing";
const char* const kInstalled = "installed";

struct JournalEntry {
  bool replaces;  // the file existed before, so its backup brings it back
  std::string path;  // relative to the working directory
};

struct Journal {
  std::string state;
  std::vector<JournalEntry> entries;
  std::vector<std::string> folders;  // made by the install, relative; a roll-back removes them
};

// Flushed so that what the journal says next never rests on data still in
// memory after a power loss.
bool syncPath(const std::string& path) { return FileUtil::syncToDisk(path); }

// The journal replaces its previous state in one rename.
bool writeJournal(const InstallFolders& f, const Journal& journal) {
  const std::string temporary = f.journal + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << journal.state << '\n';
    for (const auto& e : journal.entries) out << (e.replaces ? "replace " : "new ") << e.path << '\n';
    for (const auto& folder : journal.folders) out << "folder " << folder << '\n';
    out.flush();
    if (!out) return false;
  }
  if (!syncPath(temporary) || ::rename(temporary.c_str(), f.journal.c_str()) != 0) return false;
  return syncPath(f.update);
}

bool readJournal(const InstallFolders& f, Journal& journal) {
  std::ifstream in(f.journal, std::ios::binary);
  if (!in || !std::getline(in, journal.state)) return false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("replace ", 0) == 0) journal.entries.push_back({true, line.substr(8)});
    else if (line.rfind("new ", 0) == 0) journal.entries.push_back({false, line.substr(4)});
    else if (line.rfind("folder ", 0) == 0) journal.folders.push_back(line.substr(7));
  }
  return true;
}

bool ensureParent(const std::string& path) {
  const std::string parent = fs::path(path).parent_path().string();
  return parent.empty() || FileUtil::createDirectories(parent);
}

// Ends an install: the journal goes last, so a stop in between repeats this.
void cleanUp(const InstallFolders& f, const Journal& journal, bool installed) {
  if (installed)
    for (const auto& e : journal.entries) FileUtil::removeFile(f.unpacked + "/" + e.path);
  std::error_code ignored;
  fs::remove_all(f.backup, ignored);
  FileUtil::removeFile(f.journal);
}

// Moves a file to another name of the same folder tree: a rename, or a copy
// where the two lie on different file systems.
bool moveFile(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) == 0) return true;
  return errno == EXDEV && FileUtil::copyFile(from, to) && FileUtil::removeFile(from);
}

// Keeps the installed file under the backup name: a second link to it where
// the file system allows (nothing is copied, and the installed name keeps
// the file until the new one is renamed over it), else a copy.
bool backUp(const std::string& installed, const std::string& saved) {
  if (!ensureParent(saved)) return false;
  FileUtil::removeFile(saved);
  if (::link(installed.c_str(), saved.c_str()) == 0) return true;
  return errno != EISDIR && errno != ENOENT && FileUtil::copyFile(installed, saved);
}

// Renames the unpacked file over its target in one step, so a reader of
// the target sees the whole old file or the whole new one; a replaced
// file's permissions carry over, with the execute bits the package gives.
bool place(const std::string& unpacked, const std::string& target, bool replaces) {
  if (!ensureParent(target)) return false;
  struct stat old {}, fresh {};
  if (replaces && ::lstat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode) && ::lstat(unpacked.c_str(), &fresh) == 0)
    ::chmod(unpacked.c_str(), (old.st_mode & 07777) | (fresh.st_mode & 0111));
  return moveFile(unpacked, target);
}

// Puts back what the journal's install changed; false when a file could not
// be restored (the journal then stays for the next start).
bool rollBack(const InstallFolders& f, const Journal& journal) {
  bool restored = true;
  std::set<std::string> touched;
  for (const auto& e : journal.entries) {
    const std::string target = f.work + "/" + e.path;
    const std::string saved = f.backup + "/" + e.path;
    if (e.replaces) {
      // No backup yet means the file was never touched.
      if (FileUtil::exists(saved) && !moveFile(saved, target)) restored = false;
    } else if (FileUtil::exists(target) && !FileUtil::removeFile(target)) {
      restored = false;
    }
    touched.insert(fs::path(target).parent_path().string());
  }
  if (!restored) return false;
  // Deepest first; a folder something else has since filled stays.
  std::vector<std::string> made = journal.folders;
  std::sort(made.rbegin(), made.rend());
  for (const auto& folder : made) ::rmdir((f.work + "/" + folder).c_str());
  touched.insert(f.work);
  for (const auto& folder : touched) syncPath(folder);
  cleanUp(f, journal, false);
  return true;
}

// The files of the unpacked package, relative, in a stable order.
bool listPackage(const InstallFolders& f, std::vector<std::string>& files, std::string& error) {
  std::error_code ec;
  if (!fs::is_directory(f.unpacked, ec)) {
    error = "no unpacked package: " + f.unpacked;
    return false;
  }
  bool hasLauncher = false;
  for (fs::recursive_directory_iterator it(f.unpacked, ec), end; !ec && it != end; it.increment(ec)) {
    const auto status = it->symlink_status(ec);
    if (ec) break;
    if (fs::is_directory(status)) continue;
    const std::string rel = it->path().lexically_relative(f.unpacked).generic_string();
    if (!fs::is_regular_file(status) || rel.find('\n') != std::string::npos) {
      error = "not a plain file in the package: " + rel;
      return false;
    }
    if (rel != kLeftForTheClient) files.push_back(rel);
    else hasLauncher = true;
  }
  if (ec) {
    error = "cannot list " + f.unpacked + ": " + ec.message();
    return false;
  }
  if (files.empty() && !hasLauncher) {
    error = "the package holds no files: " + f.unpacked;
    return false;
  }
  std::sort(files.begin(), files.end());
  return true;
}

// The folders above rel (relative to work) that do not exist yet, from the
// top down.
void missingFolders(const std::string& work, const std::string& rel, std::set<std::string>& missing) {
  for (size_t slash = rel.find('/'); slash != std::string::npos; slash = rel.find('/', slash + 1)) {
    const std::string folder = rel.substr(0, slash);
    if (!missing.count(folder) && !FileUtil::exists(work + "/" + folder)) missing.insert(folder);
  }
}

bool holdsAFile(const std::string& folder) {
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (!it->is_directory(ec)) return true;
  return false;
}

// What a killed download or file write left: "*.part-*" beside the package,
// the temporaries of a killed unpack in the unpack folder's folders (and
// beside it, where older builds could put them), "version.json.copy-*"
// beside the version file, and "LAUNCHER.exe.copy-*" of a client killed
// while it copied the next updater into place (its next start copies again
// from the unpack folder).
void removeLeftovers(const InstallFolders& f) {
  std::error_code ec;
  for (fs::directory_iterator it(f.update, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().find(".part-") != std::string::npos && it->is_regular_file(ec))
      FileUtil::removeFile(it->path().string());
  }
  FileUtil::removeLeftoverUnpacks(f.update);
  FileUtil::removeLeftoverUnpacks(f.unpacked);
  for (fs::recursive_directory_iterator it(f.unpacked, ec), end; !ec && it != end; it.increment(ec))
    if (fs::is_directory(it->symlink_status(ec))) FileUtil::removeLeftoverUnpacks(it->path().string());
  for (const char* copied : {kVersionFile, kLeftForTheClient}) FileUtil::removeLeftoverCopies(f.work + "/" + copied);
}

}  // namespace

InstallFolders::InstallFolders(const std::string& w)
    : work(w),
      update(w + "/data/update"),
      package(update + "/pc_app.zip"),
      unpacked(update + "/pc_app"),
      backup(update + "/backup"),
      journal(update + "/install.journal") {}

bool packageDigestMatches(const std::string& path, const std::string& expectedHex) {
  std::string expected = expectedHex;
  std::transform(expected.begin(), expected.end(), expected.begin(), [](unsigned char c) { return std::tolower(c); });
  const std::string digest = System::Security::sha256OfFile(path);
  return !digest.empty() && digest == expected;
}

InstallResult installPackage(const InstallFolders& f, const std::string& expectedSha256,
                             const std::string& versionRecord, const InstallStepHook& afterStep) {
  int step = 0;
  const auto done = [&] {
    if (afterStep) afterStep(++step);
  };
  InstallResult result;
  const auto refuse = [&](std::string why) {
    FileUtil::removeFile(f.package);
    result.error = std::move(why);
    return result;
  };
  // An install a previous run left half done is settled before the unpack
  // folder it may still need is emptied.
  if (!recoverInterruptedInstall(f).empty() && FileUtil::exists(f.journal))
    return refuse("an earlier install could not be rolled back");
  if (expectedSha256.empty()) return refuse("package check failed: no SHA-256 was given for " + f.package);
  if (!packageDigestMatches(f.package, expectedSha256)) {
    const std::string actual = System::Security::sha256OfFile(f.package);
    return refuse("package check failed: " + f.package + " has SHA-256 " + (actual.empty() ? "(unreadable)" : actual) +
                  ", expected " + expectedSha256);
  }
  std::error_code ec;
  fs::remove_all(f.unpacked, ec);
  if (ec || !FileUtil::createDirectories(f.unpacked))
    return refuse("cannot empty " + f.unpacked + (ec ? ": " + ec.message() : std::string()));
  done();
  const auto unpacked = System::Compression::ZipImpl().decompressFile(f.package, f.unpacked + "/");
  if (unpacked.code != 0)
    return refuse("decompress file failed: " + f.package + " to " + f.unpacked + ". (" + unpacked.message + ")");
  if (!holdsAFile(f.unpacked)) return refuse("the package holds no files: " + f.package);
  // The new version's record installs with the files, under the journal,
  // so after any stop the files and the version agree.
  if (!versionRecord.empty() && !FileUtil::writeFile(f.unpacked + "/" + kVersionFile, versionRecord))
    return refuse("cannot write " + f.unpacked + "/" + kVersionFile);
  done();
  result = installUnpacked(f, [&](int) { done(); });
  FileUtil::removeFile(f.package);
  return result;
}

InstallResult installUnpacked(const InstallFolders& f, const InstallStepHook& afterStep) {
  int step = 0;
  const auto done = [&] {
    if (afterStep) afterStep(++step);
  };
  InstallResult result;
  if (!recoverInterruptedInstall(f).empty() && FileUtil::exists(f.journal)) {
    result.error = "an earlier install could not be rolled back";
    return result;
  }
  std::vector<std::string> files;
  if (!listPackage(f, files, result.error)) return result;

  std::error_code ignored;
  fs::remove_all(f.backup, ignored);
  if (!FileUtil::createDirectories(f.backup)) {
    result.error = "back up file failed: " + f.backup;
    return result;
  }
  Journal journal{kInstalling, {}, {}};
  std::set<std::string> made;
  for (const auto& rel : files) {
    journal.entries.push_back({FileUtil::exists(f.work + "/" + rel), rel});
    missingFolders(f.work, rel, made);
  }
  journal.folders.assign(made.begin(), made.end());
  if (!writeJournal(f, journal)) {
    result.error = "cannot write " + f.journal;
    cleanUp(f, journal, false);
    return result;
  }
  done();

  // Every replaced file is kept, and its backup made durable, before the
  // first file is replaced.
  std::set<std::string> folders{f.backup};
  for (const auto& e : journal.entries) {
    if (!e.replaces) continue;
    const std::string saved = f.backup + "/" + e.path;
    if (!backUp(f.work + "/" + e.path, saved)) {
      result.error = "back up file failed: " + saved;
      rollBack(f, journal);
      return result;
    }
    folders.insert(fs::path(saved).parent_path().string());
    done();
  }
  for (const auto& folder : folders) syncPath(folder);

  folders.clear();
  for (const auto& e : journal.entries) {
    const std::string target = f.work + "/" + e.path;
    if (!place(f.unpacked + "/" + e.path, target, e.replaces)) {
      result.error = "copy file failed: " + target;
      rollBack(f, journal);
      return result;
    }
    folders.insert(fs::path(target).parent_path().string());
    done();
  }
  // The new files' data and names are on the disk before the journal says
  // the install is complete.
  for (const auto& e : journal.entries) syncPath(f.work + "/" + e.path);
  for (const auto& folder : folders) syncPath(folder);
  journal.state = kInstalled;
  if (!writeJournal(f, journal)) {
    result.error = "cannot write " + f.journal;
    rollBack(f, journal);
    return result;
  }
  done();
  cleanUp(f, journal, true);
  done();
  result.ok = true;
  return result;
}

std::string recoverInterruptedInstall(const InstallFolders& f) {
  removeLeftovers(f);
  Journal journal;
  if (!readJournal(f, journal)) {
    FileUtil::removeFile(f.journal + ".tmp");
    return "";
  }
  if (journal.state == kInstalled) {
    cleanUp(f, journal, true);
    return "finished";
  }
  return rollBack(f, journal) ? "rolled back" : "roll back incomplete";
}

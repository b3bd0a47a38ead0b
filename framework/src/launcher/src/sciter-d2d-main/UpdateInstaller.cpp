/*
 * Installs the files of the unpacked package into the working directory under a journal. The
 * journal first records which files each step will replace or add, and its state moves from
 * "installing" to "installed". For each file, installUnpacked backs up the installed copy, then
 * copies the new one over it. Any failure rolls back from the backups. recoverInterruptedInstall
 * runs first, and also on its own at start. It finishes the clean-up of an "installed" journal and
 * rolls back an "installing" one. The journal is deleted last, so a stop during clean-up or
 * roll-back repeats that work on the next run.
 */
#include "UpdateInstaller.h"

#include <fcntl.h>
#include <unistd.h>

#include <cryptopp/files.h>
#include <cryptopp/filters.h>
#include <cryptopp/hex.h>
#include <cryptopp/sha.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "FileUtil.h"

namespace fs = std::filesystem;

namespace {

// A top-level file of this name is left out of the package list, so the install never writes it.
const char* const kLeftForTheClient = "LAUNCHER.exe";
const char* const kInstalling = "installing";
const char* const kInstalled = "installed";

// Written to the journal as "replace <path>" or "new <path>", one per line.
struct JournalEntry {
  bool replaces;  // the file existed before, so its backup brings it back
  std::string path;  // relative to the working directory
};

struct Journal {
  std::string state;
  std::vector<JournalEntry> entries;
};

// Flushes every written file of the working directory's file system, so a
// journal state that follows never speaks of data still in memory.
void syncFolder(const std::string& folder) {
  // Without a descriptor for the folder nothing is flushed, and the caller is not told.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::syncfs(fd);
  ::close(fd);
}

// The journal replaces its previous state in one rename.
bool writeJournal(const InstallFolders& f, const Journal& journal) {
  // The temporary lies in the journal's own folder, so the rename replaces the journal in one
  // step. The flush before the rename puts the contents on disk before the name points at them,
  // and the flush after it makes the rename itself durable.
  const std::string temporary = f.journal + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << journal.state << '\n';
    for (const auto& e : journal.entries) out << (e.replaces ? "replace " : "new ") << e.path << '\n';
    out.flush();
    if (!out) return false;
  }
  syncFolder(f.update);
  if (::rename(temporary.c_str(), f.journal.c_str()) != 0) return false;
  syncFolder(f.update);
  return true;
}

bool readJournal(const InstallFolders& f, Journal& journal) {
  std::ifstream in(f.journal, std::ios::binary);
  // A missing or empty journal reads as no journal. Lines with neither prefix are skipped; for
  // example, "new a/b.txt" gives {false, "a/b.txt"}.
  if (!in || !std::getline(in, journal.state)) return false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("replace ", 0) == 0) journal.entries.push_back({true, line.substr(8)});
    else if (line.rfind("new ", 0) == 0) journal.entries.push_back({false, line.substr(4)});
  }
  return true;
}

bool ensureParent(const std::string& path) {
  const std::string parent = fs::path(path).parent_path().string();
  // A path with no folder part has an empty parent and needs nothing made.
  return parent.empty() || FileUtil::createDirectories(parent);
}

// Ends an install: the journal goes last, so a stop in between repeats this.
void cleanUp(const InstallFolders& f, const Journal& journal, bool installed) {
  // Only after a complete install are the copied sources removed from the unpack folder; a
  // roll-back keeps them.
  if (installed)
    for (const auto& e : journal.entries) FileUtil::removeFile(f.unpacked + "/" + e.path);
  std::error_code ignored;
  fs::remove_all(f.backup, ignored);
  FileUtil::removeFile(f.journal);
}

// Puts back what the journal's install changed; false when a file could not
// be restored (the journal then stays for the next start).
bool rollBack(const InstallFolders& f, const Journal& journal) {
  bool restored = true;
  for (const auto& e : journal.entries) {
    const std::string target = f.work + "/" + e.path;
    const std::string saved = f.backup + "/" + e.path;
    // A replaced file is restored by copying its backup back; a new file is deleted.
    if (e.replaces) {
      // No backup yet means the file was never touched.
      if (FileUtil::exists(saved) && !FileUtil::copyFile(saved, target)) restored = false;
    } else if (FileUtil::exists(target) && !FileUtil::removeFile(target)) {
      restored = false;
    }
  }
  // On any failure the backups and the journal stay, so the next start tries again.
  if (!restored) return false;
  syncFolder(f.work);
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
  for (fs::recursive_directory_iterator it(f.unpacked, ec), end; !ec && it != end; it.increment(ec)) {
    // Links are not followed: a symbolic link is not a regular file and rejects the package. A
    // name holding a line break would split into two journal lines.
    const auto status = it->symlink_status(ec);
    if (ec) break;
    if (fs::is_directory(status)) continue;
    const std::string rel = it->path().lexically_relative(f.unpacked).generic_string();
    if (!fs::is_regular_file(status) || rel.find('\n') != std::string::npos) {
      error = "not a plain file in the package: " + rel;
      return false;
    }
    if (rel != kLeftForTheClient) files.push_back(rel);
  }
  if (ec) {
    error = "cannot list " + f.unpacked + ": " + ec.message();
    return false;
  }
  std::sort(files.begin(), files.end());
  return true;
}

}  // namespace

// Members are built in declaration order, so update exists before the paths made from it. For work
// "/opt/q", journal is "/opt/q/data/update/install.journal".
InstallFolders::InstallFolders(const std::string& w)
    : work(w),
      update(w + "/data/update"),
      package(update + "/pc_app.zip"),
      unpacked(update + "/pc_app"),
      backup(update + "/backup"),
      journal(update + "/install.journal") {}

bool packageDigestMatches(const std::string& path, const std::string& expectedHex) {
  std::string digest;
  try {
    CryptoPP::SHA256 sha;
    // The whole file goes through SHA-256 into lower-case hex, because the encoder's upper-case
    // flag is false. An unreadable file throws and yields false.
    CryptoPP::FileSource source(path.c_str(), true,
                                new CryptoPP::HashFilter(sha, new CryptoPP::HexEncoder(new CryptoPP::StringSink(digest), false)));
  } catch (const CryptoPP::Exception&) {
    return false;
  }
  std::string expected = expectedHex;
  // Lowering expectedHex lets an upper-case digest match the encoder's output.
  std::transform(expected.begin(), expected.end(), expected.begin(), [](unsigned char c) { return std::tolower(c); });
  return !digest.empty() && digest == expected;
}

// Steps are numbered from 1: the first journal, each backup, each copy, the "installed" journal,
// then the clean-up. With two files, one of them replacing an old one, the hook sees 1 to 6.
InstallResult installUnpacked(const InstallFolders& f, const InstallStepHook& afterStep) {
  int step = 0;
  const auto done = [&] {
    if (afterStep) afterStep(++step);
  };
  InstallResult result;
  // The install goes ahead only if recovery settled any earlier journal; a journal still present
  // means its roll-back was incomplete.
  if (!recoverInterruptedInstall(f).empty() && FileUtil::exists(f.journal)) {
    result.error = "an earlier install could not be rolled back";
    return result;
  }
  std::vector<std::string> files;
  if (!listPackage(f, files, result.error)) return result;

  std::error_code ignored;
  // Backups left by an earlier run are dropped, so each one here belongs to this install.
  fs::remove_all(f.backup, ignored);
  if (!FileUtil::createDirectories(f.backup)) {
    result.error = "back up file failed: " + f.backup;
    return result;
  }
  Journal journal{kInstalling, {}};
  // Whether each file replaces an old one is fixed before anything is written, so a roll-back
  // knows which files to restore and which to delete.
  for (const auto& rel : files) journal.entries.push_back({FileUtil::exists(f.work + "/" + rel), rel});
  if (!writeJournal(f, journal)) {
    result.error = "cannot write " + f.journal;
    cleanUp(f, journal, false);
    return result;
  }
  done();

  for (const auto& e : journal.entries) {
    const std::string target = f.work + "/" + e.path;
    if (e.replaces) {
      const std::string saved = f.backup + "/" + e.path;
      // The old file is saved before the new one is written over it. A file whose backup does not
      // exist yet is skipped by the roll-back.
      if (!ensureParent(saved) || !FileUtil::copyFile(target, saved)) {
        result.error = "back up file failed: " + saved;
        rollBack(f, journal);
        return result;
      }
      done();
    }
    if (!ensureParent(target) || !FileUtil::copyFile(f.unpacked + "/" + e.path, target)) {
      result.error = "copy file failed: " + target;
      rollBack(f, journal);
      return result;
    }
    done();
  }

  // The copied files reach the disk before the journal calls the install complete.
  syncFolder(f.work);
  journal.state = kInstalled;
  if (!writeJournal(f, journal)) {
    result.error = "cannot write " + f.journal;
    rollBack(f, journal);
    return result;
  }
  done();
  // A stop from here on finds an "installed" journal, and recovery repeats only this clean-up.
  cleanUp(f, journal, true);
  done();
  result.ok = true;
  return result;
}

std::string recoverInterruptedInstall(const InstallFolders& f) {
  Journal journal;
  if (!readJournal(f, journal)) {
    // No readable journal, but a temporary left by a write that stopped before its rename is
    // removed.
    FileUtil::removeFile(f.journal + ".tmp");
    return "";
  }
  if (journal.state == kInstalled) {
    cleanUp(f, journal, true);
    return "finished";
  }
  return rollBack(f, journal) ? "rolled back" : "roll back incomplete";
}

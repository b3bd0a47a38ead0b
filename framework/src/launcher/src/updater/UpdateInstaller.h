// Installs an unpacked client package into the working directory so that an
// install that stops at any point (power loss, a kill) leaves either the
// whole old version or the whole new one. Every unpacked file is renamed
// over its target (copied through a temporary name beside it where the
// update folder lies on another file system), so no file is ever truncated
// in place; each replaced file is first kept in the backup folder (a second
// link to it), and both are flushed to the disk before the journal in the
// update folder, which lists what the install touches, says the install is
// complete; so the next start can finish it or roll it back.
#pragma once

#include <functional>
#include <string>

struct InstallFolders {
  explicit InstallFolders(const std::string& work);
  std::string work;      // the installed client
  std::string update;    // work/data/update
  std::string package;   // update/pc_app.zip
  std::string unpacked;  // update/pc_app
  std::string backup;    // update/backup
  std::string journal;   // update/install.journal
};

struct InstallResult {
  bool ok = false;
  std::string error;  // why not, for the log
};

// Called after each step that changes the disk, with its number from 1
// (tests stop the process there).
using InstallStepHook = std::function<void(int step)>;

// True when the file's SHA-256 is expectedHex (lower or upper case).
bool packageDigestMatches(const std::string& path, const std::string& expectedHex);

// The whole update from the downloaded folders.package: a package whose
// SHA-256 is not expectedSha256 (the hex digest the update service gives
// with the offer) is refused before anything is unpacked; then the unpack
// folder is emptied (files of an older package are never installed), the
// package is extracted into it (entries that climb out are refused) and
// installed as installUnpacked does. A package without a file is refused.
// versionRecord (when not empty) becomes "version.json" as a file of the
// package, so it changes together with the files. The package is deleted
// in every outcome, so the next start fetches it again.
InstallResult installPackage(const InstallFolders& folders, const std::string& expectedSha256,
                             const std::string& versionRecord = "", const InstallStepHook& afterStep = {});

// Copies every file of folders.unpacked (sub-folders included) into
// folders.work, except a top-level "LAUNCHER.exe", which the client puts in
// place itself. On failure the old files are back before it returns.
InstallResult installUnpacked(const InstallFolders& folders, const InstallStepHook& afterStep = {});

// At start: what a killed download or install left ("*.part-*" in the
// update folder, the temporaries of a killed unpack, "version.json.copy-*",
// and "LAUNCHER.exe.copy-*" of a client killed while it put the next
// updater in place) is removed, and an
// install that a previous run left unfinished is rolled back (with the
// folders it made).
// Answers "rolled back", "finished" (it had completed; only clean-up was
// left) or "" when there was nothing to do.
std::string recoverInterruptedInstall(const InstallFolders& folders);

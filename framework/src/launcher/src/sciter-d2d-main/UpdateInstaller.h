// Installs an unpacked client package into the working directory so that an
// install that stops at any point (power loss, a kill) leaves either the
// whole old version or the whole new one. Every file is written to a
// temporary name beside its target and renamed into place; each replaced
// file is first kept in the backup folder; a journal in the update folder
// lists what the install touches, so the next start can roll it back.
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

// Copies every file of folders.unpacked (sub-folders included) into
// folders.work, except a top-level "LAUNCHER.exe", which the client puts in
// place itself. On failure the old files are back before it returns.
InstallResult installUnpacked(const InstallFolders& folders, const InstallStepHook& afterStep = {});

// At start: an install that a previous run left unfinished is rolled back.
// Answers "rolled back", "finished" (it had completed; only clean-up was
// left) or "" when there was nothing to do.
std::string recoverInterruptedInstall(const InstallFolders& folders);

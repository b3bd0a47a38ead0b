// One run of the window function "runUpdate": the installation of the
// downloaded package, refused while the client runs, with its outcome and
// cause written to the updater's log.
#pragma once

#include <string>

#include "ProcessControl.h"
#include "UpdateInstaller.h"

// True when the package was verified and installed, versionRecord as its
// "version.json".
bool doUpdate(const InstallFolders& folders, const std::string& expectedSha256, const std::string& versionRecord,
              ProcessControl& processes);

// At the updater's start: settles an install a previous run left unfinished
// and says in the log which way it went.
void recoverAtStart(const InstallFolders& folders);

/*
 * Wraps the installer for one updater run: doUpdate refuses while the client process is found and
 * otherwise runs installPackage, logging its error or its success. recoverAtStart turns
 * recoverInterruptedInstall's answer into one log line.
 */
#include "UpdateRun.h"

#include "FileUtil.h"
#include "LauncherLog.h"

bool doUpdate(const InstallFolders& folders, const std::string& expectedSha256, const std::string& versionRecord,
              ProcessControl& processes) {
  if (processes.find(kClientProgram) != -1) {
    LOG_INFO("%s is running.", kClientProgram);
    // Dropping the package here matches what installPackage does in every outcome, so a refused
    // update leaves no download behind.
    FileUtil::removeFile(folders.package);
    return false;
  }
  const InstallResult result = installPackage(folders, expectedSha256, versionRecord);
  if (!result.ok) {
    LOG_ERROR("%s", result.error.c_str());
    return false;
  }
  LOG_INFO("update success");
  return true;
}

void recoverAtStart(const InstallFolders& folders) {
  const std::string outcome = recoverInterruptedInstall(folders);
  if (outcome == "finished") LOG_INFO("an interrupted update had completed; its clean-up is finished");
  else if (outcome == "rolled back") LOG_INFO("an interrupted update was rolled back; the previous version is kept");
  else if (!outcome.empty()) LOG_ERROR("an interrupted update could not be rolled back: %s", outcome.c_str());
}

// Installs data/update/pc_app.zip of the working directory given (checked
// against the SHA-256 given), as the updater does; exit code 0 on success.
#include <cstdio>

#include "UpdateInstaller.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench_update_install WORKDIR SHA256\n");
    return 2;
  }
  const InstallResult result = installPackage(InstallFolders(argv[1]), argv[2]);
  if (!result.ok) std::fprintf(stderr, "%s\n", result.error.c_str());
  return result.ok ? 0 : 1;
}

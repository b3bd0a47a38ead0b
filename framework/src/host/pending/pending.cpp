#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "resource_loader.h"
#include "single_instance.h"
#include "update_launcher.h"

// Reads the whole file dir/rest. A file that cannot be opened is LOAD_DISCARD; an empty file is
// still delivered, with size 0.
static LoadResult from_folder(const std::string& dir, const std::string& rest, const DataReady& ready) {
  std::ifstream in(dir + "/" + rest, std::ios::binary);
  if (!in) return LOAD_DISCARD;
  std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ready(b.data(), b.size());
  return LOAD_OK;
}

LoadResult onLoadData(const std::string& url, const DataReady& ready) {
  if (url.rfind("this://app/", 0) == 0) return from_folder(QM_APP_DIR, url.substr(11), ready);
  if (url.rfind("this://db/", 0) == 0) return from_folder(QM_DB_DIR, url.substr(10), ready);
  return url.rfind("res:", 0) == 0 ? LOAD_DISCARD : LOAD_OK;
}
void openAppArchive(const unsigned char*, size_t) {}
bool acquireSingleInstance(const std::string& name) {
  const char* rt = getenv("XDG_RUNTIME_DIR");
  std::string path = rt ? std::string(rt) + "/" + name + ".lock" : "/tmp/" + name + "-" + std::to_string(getuid()) + ".lock";
  int fd = open(path.c_str(), O_RDWR | O_CREAT, 0600);
  // A lock file that cannot be opened does not block start-up; fd is kept open, so the lock lasts
  // as long as the process.
  return fd < 0 || flock(fd, LOCK_EX | LOCK_NB) == 0;
}
void updateLauncher() {}

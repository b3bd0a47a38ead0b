// A stand-in client for the process tests: appends its own path and argument
// count to the file named by PROCESS_PROBE_MARKER, then stays up a while.
#include <unistd.h>

#include <cstdlib>
#include <fstream>

int main(int argc, char** argv) {
  if (const char* marker = std::getenv("PROCESS_PROBE_MARKER")) {
    std::ofstream(marker, std::ios::app) << argv[0] << " " << argc - 1 << "\n";
  }
  ::sleep(30);
  return 0;
}

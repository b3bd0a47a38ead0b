// A program that serves "this://db/" as the client does and ends, as the
// client does, while thousands of reads are still queued and the reading
// thread is busy decrypting: it must end cleanly. argv[1]: a folder with a keyed "res" holding
// "big.bin" and the settings file naming its key.
#include <unistd.h>

#include <atomic>
#include <thread>

#include "resource_loader.h"

int main(int argc, char** argv) {
  if (argc != 2 || ::chdir(argv[1]) != 0) return 2;
  openResourceDb();
  // Answers may still come while the process ends: the count outlives main.
  static std::atomic<int> answered{0};
  for (int i = 0; i < 3000; ++i)
    onLoadData("this://db/big.bin", engine::resource_responder([](engine::resource_answer) { ++answered; }));
  while (answered < 3) std::this_thread::yield();
  closeResourceDb();
  return 0;
}

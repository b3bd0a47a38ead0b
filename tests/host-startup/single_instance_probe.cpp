// A stand-in for the client's first start-up steps: refuses to run beside
// another holder of the lock, as the client does, then holds the lock until
// its standard input closes.
//   single_instance_probe <name>
#include <iostream>
#include <string>

#include "single_instance.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  if (!acquireSingleInstance(argv[1])) {
    std::cerr << "app is running..." << std::endl;
    return -1;
  }
  std::cout << "ready" << std::endl;
  std::string ignored;
  while (std::getline(std::cin, ignored)) {
  }
  return 0;
}

// Another setup's hold on the machine: takes the machine lock of the
// machine in its environment and keeps it until standard input closes or it
// is killed. Prints "waiting" before it asks for the lock and "held" once it
// has it ("failed" when there is no lock to take).
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "platform/PlatformFactory.h"

int main() {
  std::string error;
  std::unique_ptr<kld::Platform> platform = kld::MakeSystemPlatform(error);
  if (!platform) {
    std::fprintf(stderr, "machine_lock: %s\n", error.c_str());
    return 1;
  }
  std::printf("waiting\n");
  std::fflush(stdout);
  std::printf(platform->SysLockMachine() ? "held\n" : "failed\n");
  std::fflush(stdout);
  char buffer[256];
  while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
  }
  return 0;
}

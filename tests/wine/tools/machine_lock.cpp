// Another setup's hold on the machine, from inside Windows: takes the
// machine lock through the Windows backend and keeps it until standard
// input ends or the program is killed. Prints "waiting" before it asks for
// the lock and "held" once it has it ("failed" when there is none to take).
#include <windows.h>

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
  DWORD n = 0;
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  while (ReadFile(input, buffer, sizeof buffer, &n, nullptr) && n > 0) {
  }
  return 0;
}

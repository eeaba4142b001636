// Stand-in for a card server (copied into the machine as MCARDS32.EXE or
// MCARDSRV.EXE, so that its task carries that module name). It announces the
// exit window "MCARDSRVEXIT8687234" and ends on message 0x0400 or on a quit
// (SIGTERM on the host). With the word "ignorequit" it announces no window
// and ignores the quit, as a hung server would.
#include <signal.h>
#include <strings.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <thread>

#include "platform/host/ExitWindow.h"
#include "tests/standins/StandinMachine.h"

namespace {

constexpr const char* kExitClass = "MCARDSRVEXIT8687234";
constexpr uint32_t kCloseMessage = 0x0400;

volatile sig_atomic_t quitPosted = 0;

void OnQuit(int) { quitPosted = 1; }

}  // namespace

int main(int argc, char** argv) {
  auto end = std::chrono::steady_clock::now() + kld::standin::kLifetime;
  if (kld::standin::HasWord(argc, argv, "ignorequit")) {
    signal(SIGTERM, SIG_IGN);
    while (std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return 0;
  }

  signal(SIGTERM, OnQuit);
  kld::host::AnnouncedWindow window(kld::standin::MachinePrefix(), kExitClass,
                                    "Card server");
  if (!window.Ok()) return 1;
  bool closing = false;
  while (!closing && !quitPosted && std::chrono::steady_clock::now() < end) {
    window.ServeOne(50, [&](uint32_t message, uintptr_t, intptr_t) {
      if (message == kCloseMessage) closing = true;
      return intptr_t{0};
    });
  }
  return 0;
}

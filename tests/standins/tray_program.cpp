// Stand-in for the PC/SC tray program KLDPCSCT.EXE. Started plainly it stays
// resident with its exit window until message 0x0400 arrives. Started with
// the word "close" it sends 0x0400 to the running one and ends.
#include <strings.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/host/ExitWindow.h"
#include "platform/host/HostPlatform.h"
#include "tests/standins/StandinMachine.h"

namespace {

constexpr const char* kExitClass = "KLDEXIT56577";
constexpr uint32_t kCloseMessage = 0x0400;

int CloseRunning() {
  kld::HostConfig config;
  std::string error;
  if (!kld::HostConfig::FromEnvironment(config, error)) {
    config = kld::HostConfig();
  }
  config.prefix = kld::standin::MachinePrefix();
  config.answersGiven = true;
  config.useTerminal = false;
  kld::HostPlatform platform(config);
  kld::WindowHandle window = platform.UiFindWindow(kExitClass, "");
  if (window != 0) platform.UiSendMessage(window, kCloseMessage, 0, 0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (kld::standin::HasWord(argc, argv, "close")) return CloseRunning();

  kld::host::AnnouncedWindow window(kld::standin::MachinePrefix(), kExitClass,
                                    "KLDPCSCT");
  if (!window.Ok()) return 1;
  bool closing = false;
  auto end = std::chrono::steady_clock::now() + kld::standin::kLifetime;
  while (!closing && std::chrono::steady_clock::now() < end) {
    window.ServeOne(100, [&](uint32_t message, uintptr_t, intptr_t) {
      if (message == kCloseMessage) closing = true;
      return intptr_t{0};
    });
  }
  return 0;
}

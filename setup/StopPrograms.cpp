// Asking the PC/SC tray program and the card servers to end.
#include "setup/StopPrograms.h"

#include "support/Launch.h"
#include "support/Text.h"

namespace kld::setup {

namespace {

constexpr int kTrayAttempts = 100;
constexpr int32_t kTrayWaitMs = 100;
constexpr int kServerAttempts = 10;
constexpr int32_t kServerWaitMs = 1000;

}  // namespace

bool StopTrayProgram(run::RunContext& ctx) {
  Platform& platform = ctx.platform;
  // An installed tray program started with "close" ends the running one;
  // where none is installed nothing starts, and the result is not needed.
  static_cast<void>(RunProgram(
      platform, CommandLine(ctx.windowsDir + "SYSTEM\\KLDPCSCT.EXE", "close")));
  bool found = false;
  for (int attempt = 1;; ++attempt) {
    if (platform.UiFindWindow(kTrayExitClass, "") == 0) return found;
    // Looked up again: the window may have gone since the test.
    WindowHandle window = platform.UiFindWindow(kTrayExitClass, "");
    if (window != 0) platform.UiSendMessage(window, kWmUser, 0, 0);
    found = true;
    Delay(platform, kTrayWaitMs);
    if (attempt == kTrayAttempts) return found;
  }
}

bool StopCardServers(run::RunContext& ctx) {
  Platform& platform = ctx.platform;
  const CountedString server32 = "MCARDS32";
  const CountedString server16 = "MCARDSRV";
  for (int attempt = 1;; ++attempt) {
    bool found = false;
    WindowHandle window = platform.UiFindWindow(kCardServerExitClass, "");
    if (window != 0) {
      platform.UiSendMessage(window, kWmUser, 0, 0);
      found = true;
    }
    for (const TaskEntry& task : platform.TaskList()) {
      CountedString module = UpperText(task.moduleName);
      if (module == server32) {
        platform.TaskPostMessage(task.task, kWmQuit, 0, 0);
        found = true;
      }
      if (module == server16) {
        platform.TaskPostMessage(task.task, kWmQuit, 0, 0);
        found = true;
      }
    }
    if (!found) return true;
    Delay(platform, kServerWaitMs);
    if (attempt == kServerAttempts) return false;
  }
}

}  // namespace kld::setup

// What the registration-companion stand-ins share. Each is copied into the
// machine as C:\WINDOWS\KLDREG32.EXE and started with one command word. It
// notes the command and every exchange key it finds in WIN.INI [KLDSCARD]
// in KLDREG32.TRC beside WIN.INI, ending with "done <command>", and answers
// (or not) through the key KLDREG32.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "platform/PlatformFactory.h"
#include "support/FileHelpers.h"
#include "support/Profile.h"
#include "support/SystemFacts.h"
#include "tests/standins/StandinMachine.h"

namespace kld::standin {

struct CompanionBehaviour {
  const char* answer;  // nullptr: never answers
  // Answers only after noting "done" and once the test has made the file
  // KLDREG32.GO beside WIN.INI: late for a setup that has stopped looking,
  // whatever the speed of either program.
  bool late;
};

inline int RunCompanion(int argc, char** argv, CompanionBehaviour how) {
  std::string error;
  std::unique_ptr<Platform> platform = MakeSystemPlatform(error);
  if (!platform) return 1;
  CountedString programDir, windowsDir;
  InitStartupPaths(*platform, programDir, windowsDir);
  const CountedString winIni = windowsDir + "WIN.INI";
  const CountedString trace = windowsDir + "KLDREG32.TRC";
  const std::string command = argc > 1 ? argv[1] : "";

  auto answer = [&] {
    if (how.answer)
      // A lost answer shows in the test as a companion that never answered.
      static_cast<void>(
          ProfileWrite(*platform, winIni, "KLDSCARD", "KLDREG32", how.answer));
  };
  if (!how.late) answer();

  // A lost trace line fails the test that reads the trace.
  static_cast<void>(AppendTextLine(*platform, trace, "command " + command));
  for (const char* key : {"KLDREGDS", "KLDREGDSM", "KLDREGUS", "KLDREGUSM",
                          "KLDREGCS", "KLDREGDSP", "KLDREGUSP"}) {
    CountedString value =
        ProfileRead(*platform, winIni, "KLDSCARD", key, "<absent>");
    if (value != CountedString("<absent>"))
      static_cast<void>(
          AppendTextLine(*platform, trace, CountedString(key) + "=" + value));
  }
  static_cast<void>(AppendTextLine(*platform, trace, "done " + command));

  if (how.late) {
    const CountedString go = windowsDir + "KLDREG32.GO";
    const auto end = std::chrono::steady_clock::now() + kLifetime;
    while (!FileExists(*platform, go)) {
      // A test that failed first has taken its machine away.
      if (std::chrono::steady_clock::now() >= end ||
          !DirExists(*platform, windowsDir))
        return 1;
      // The platform's wait: what the test made meanwhile is seen after it.
      platform->UiWaitForMessage(2);
    }
    answer();
  }
  return 0;
}

}  // namespace kld::standin

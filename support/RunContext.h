// The run context: one object made in main() that carries the platform and
// the run state. Everything below main() receives what it needs from it; no
// operation reaches for a global.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/Platform.h"
#include "support/CountedString.h"

namespace kld {

// 0 Windows 3.1x, 1 Windows 95/98, 2 Windows NT.
enum class PlatformKind : int { kWin31 = 0, kWin95 = 1, kWinNT = 2 };

struct RunContext {
  explicit RunContext(Platform& p) : platform(p) {}

  Platform& platform;

  // Set once by InitStartupPaths; each ends with a backslash.
  CountedString programDir;  // ProgramDir
  CountedString windowsDir;  // WindowsDir

  // Command-line words: word 0 is the program's own full path (ANSI), then
  // the words of the command line as typed.
  std::vector<CountedString> words;

  CountedString readerName;  // fills "#SCN" in every message
  CountedString caption;     // caption of every message box, at most 80
  PlatformKind platformKind = PlatformKind::kWin31;  // taken once at start
  uint8_t runErrorCode = 0;  // number of the message that reports the run
};

}  // namespace kld

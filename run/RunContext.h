// The run context: one object made in main() that carries the platform and
// the run state. Everything below main() receives what it needs from it; no
// operation reaches for a global.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/Platform.h"
#include "support/CountedString.h"
#include "support/Switches.h"
#include "support/SystemFacts.h"

namespace kld::run {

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

// The run's command-line words (from words[1] on) name `word`.
inline bool HasSwitch(const RunContext& ctx, const CountedString& word) {
  return HasSwitchIn(ctx.words, word);
}
inline CountedString SwitchValue(const RunContext& ctx,
                                 const CountedString& word,
                                 const CountedString& defaultValue) {
  return SwitchValueIn(ctx.words, word, defaultValue);
}

// The platform kind of the run's machine, tested anew.
inline PlatformKind GetPlatformKind(const RunContext& ctx) {
  return kld::GetPlatformKind(ctx.platform, ctx.windowsDir);
}

}  // namespace kld::run

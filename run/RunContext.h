// The run context: one object made in main() that carries the platform and
// the run state. Everything below main() receives what it needs from it; no
// operation reaches for a global.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/Platform.h"
#include "support/CountedString.h"
#include "support/FileHelpers.h"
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
  // Taken once at start: nothing a run does adds or removes the NT system
  // library it is told by, nor changes the version the system reports.
  PlatformKind platformKind = PlatformKind::kWin31;
  uint8_t runErrorCode = 0;  // number of the message that reports the run

  // What the run has seen for itself and nothing in it undoes, so it is not
  // asked again: the folders found or made (a run removes none; upper-cased,
  // without a trailing backslash), and that the log is there as an ordinary
  // file (the run's own last line went into it).
  FolderSet foldersThere;
  bool logThere = false;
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

// Makes the folder and its missing parents (MakeDirPath), asking for each
// once per run: a folder found or made stays.
inline void MakeFolder(RunContext& ctx, const CountedString& folder) {
  static_cast<void>(MakeDirPath(ctx.platform, folder, &ctx.foldersThere));
}

}  // namespace kld::run

// The main line of a run: start-up, run mode and confirmation, preparing the
// system, the log header, the checks, the sequence and the report.
#include "setup/MainLine.h"

#include "archive/Builder.h"
#include "archive/Layout.h"
#include "setup/Messages.h"
#include "setup/Sequences.h"
#include "setup/SetupLog.h"
#include "setup/StopPrograms.h"
#include "support/DateTime.h"
#include "support/Excpt.h"
#include "support/FileHelpers.h"
#include "support/Profile.h"
#include "support/Switches.h"
#include "support/SystemFacts.h"
#include "support/Text.h"

namespace kld {

namespace {

constexpr size_t kMaxCaption = 80;
constexpr const char* kSection = "KLDSCARD";

// How the checks and the sequence let the run end: with the end-of-run
// report, or quietly (the sequence or check has said what was needed).
enum class Ending { kReport, kQuiet };

bool Has(const RunContext& ctx, const char* word) {
  return HasSwitch(ctx, word);
}

CountedString WordZero(const RunContext& ctx) {
  return ctx.words.empty() ? CountedString() : ctx.words[0];
}

int ConfirmationMessage(const RunContext& ctx) {
  if (Has(ctx, "uninstall")) {
    if (Has(ctx, "onlymouse")) return 10;
    if (Has(ctx, "onlypcsc")) return 11;
    return 9;
  }
  if (Has(ctx, "mouse")) return 7;
  if (Has(ctx, "pcscnative")) return 8;
  return 6;
}

const char* PlatformName(PlatformKind kind) {
  switch (kind) {
    case PlatformKind::kWin31:
      return "Windows 3.11";
    case PlatformKind::kWin95:
      return "Windows 95";
    case PlatformKind::kWinNT:
      return "Windows NT";
  }
  return "";
}

// The setup file in the Windows directory is what every later step reads.
// Started under the build name, the setup file beside it is the one placed.
void PlaceSetupFile(RunContext& ctx) {
  CountedString source = WordZero(ctx);
  if (UpperText(NamePart(source)) == UpperText(kBuildName)) {
    source = ctx.programDir + kSetupFileName;
  }
  CountedString target = SetupFilePath(ctx);
  if (UpperText(source) == UpperText(target)) return;
  if (!CopyLogged(ctx, source, target)) ShowMessage(ctx, 3, kErrorReport);
}

void WriteLogHeader(RunContext& ctx) {
  LogLine(ctx, "Installation started: " + WordZero(ctx) + " / " +
                   SetupFilePath(ctx));
  for (size_t i = 1; i < ctx.words.size(); ++i) {
    LogLine(ctx, "  " + ctx.words[i]);
  }
  LogLine(ctx, CountedString("  ") + PlatformName(ctx.platformKind));
}

bool NewerVersionInstalled(RunContext& ctx) {
  CountedString stored = ProfileRead(ctx.platform, WinIniPath(ctx), kSection,
                                     "Version", kVersionStamp);
  int year = CurrentYear(ctx.platform);
  return ParseDateTimeLiteral(stored, year) >
         ParseDateTimeLiteral(kVersionStamp, year);
}

// Steps that may raise: the builder, the checks and the sequence.
Ending RunChecksAndSequence(RunContext& ctx) {
  if (Has(ctx, "compress")) {
    RunBuilder(ctx);
    return Ending::kQuiet;
  }
  if (!VerifyAppCheckId(ctx)) {
    ShowMessage(ctx, 5, kErrorReport);
    return Ending::kQuiet;
  }
  // The question is "cancel setup?": only an explicit No goes on, so a box
  // that nobody answered never lets the run replace newer drivers.
  if (NewerVersionInstalled(ctx) && ShowMessage(ctx, 12, kQuestion) != kIdNo) {
    return Ending::kQuiet;
  }
  bool uninstall = Has(ctx, "uninstall");
  if (uninstall && Has(ctx, "onlymouse")) {
    MouseDriverRemoval(ctx);
    return Ending::kQuiet;
  }
  if (uninstall && Has(ctx, "onlypcsc")) {
    PcscDriverRemoval(ctx);
    return Ending::kQuiet;
  }
  if (uninstall) {
    FullUninstall(ctx);
    return Ending::kQuiet;
  }
  return InstallSequence(ctx) ? Ending::kReport : Ending::kQuiet;
}

void EndOfRunReport(RunContext& ctx) {
  if (ctx.runErrorCode != 0) {
    ShowMessage(ctx, ctx.runErrorCode, kErrorReport);
    return;
  }
  ProfileWrite(ctx.platform, WinIniPath(ctx), kSection, "Version",
               kVersionStamp);
  if (!Has(ctx, "noexit")) ShowMessage(ctx, 0, kSuccessReport);
}

void NoteRaisedFailure(RunContext& ctx) {
  if (ctx.runErrorCode == 0) ctx.runErrorCode = 4;
}

}  // namespace

CountedString SetupFilePath(const RunContext& ctx) {
  return ctx.windowsDir + kSetupFileName;
}

CountedString WinIniPath(const RunContext& ctx) {
  return ctx.windowsDir + "WIN.INI";
}

void StartUp(RunContext& ctx) {
  ctx.caption = "KALDORAN";
  InitStartupPaths(ctx);
  ctx.words.clear();
  ctx.words.push_back(ctx.platform.CpOemToAnsi(ctx.platform.SysModulePath()));
  for (const CountedString& word :
       SplitCommandWords(ctx.platform.SysCommandTail())) {
    ctx.words.push_back(word);
  }
  // The language lookup needs WindowsDir, so this comes last.
  ctx.readerName = MessageText(ctx, 13);
}

int RunMainLine(RunContext& ctx) {
  ctx.runErrorCode = 0;
  ctx.readerName = SwitchValue(ctx, "scn", ctx.readerName);
  ctx.caption =
      (ctx.readerName + " Installation - " + kVersionText).Cut(kMaxCaption);
  ctx.platformKind = GetPlatformKind(ctx);

  // Until the confirmation nothing outside the program changes, and an end
  // here leaves no trace, not even in the log.
  if (Has(ctx, "pcscnative") && ctx.platformKind != PlatformKind::kWin95) {
    ShowMessage(ctx, 21, kErrorReport);
    return 0;
  }
  if (!Has(ctx, "nointro") &&
      ShowMessage(ctx, ConfirmationMessage(ctx), kQuestion) != kIdYes) {
    return 0;
  }

  StopTrayProgram(ctx);
  StopCardServers(ctx);
  PlaceSetupFile(ctx);
  // An uninstall appends to the log of the install before it.
  if (!Has(ctx, "uninstall")) {
    FileRemove(ctx.platform, LogPath(ctx));
    ProfileWrite(ctx.platform, WinIniPath(ctx), kSection, "SCN",
                 ctx.readerName);
  }
  WriteLogHeader(ctx);

  // From the header on, every end of the run closes the log.
  Ending ending;
  try {
    ending = RunChecksAndSequence(ctx);
  } catch (const Excpt&) {
    NoteRaisedFailure(ctx);
    ending = Ending::kReport;
  } catch (...) {
    NoteRaisedFailure(ctx);
    ending = Ending::kReport;
  }
  if (ending == Ending::kReport) EndOfRunReport(ctx);
  LogLine(ctx, "Installation finished");
  LogLine(ctx, "");
  return 0;
}

}  // namespace kld

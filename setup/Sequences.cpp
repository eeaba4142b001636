#include "setup/Sequences.h"

#include "archive/Extraction.h"
#include "install/FileTable.h"
#include "install/ListOperations.h"
#include "integration/Companion.h"
#include "integration/StarMoney.h"
#include "integration/Win16Mouse.h"
#include "setup/MainLine.h"
#include "setup/Messages.h"
#include "setup/SetupLog.h"
#include "support/DateTime.h"
#include "support/FileHelpers.h"
#include "support/Profile.h"
#include "support/Switches.h"
#include "support/SystemFacts.h"
#include "support/Text.h"

namespace kld {

namespace {

constexpr int kDirectoryCount = 8;
constexpr const char* kCompanion = "kldreg32.exe";
constexpr const char* kMouseVxd = "SYSTEM\\KLDMS.VXD";
constexpr int kMessageWin310 = 19;
constexpr int kMessageNoSmartcardBase = 20;

void ExtractCompanion(RunContext& ctx) {
  ExpandList(ctx, ctx.windowsDir, kCompanion);
}

void DeleteIfPresent(RunContext& ctx, const CountedString& relative) {
  const CountedString path = ctx.windowsDir + relative;
  if (FileExists(ctx.platform, path)) DeleteLogged(ctx, path);
}

void DeleteEverywhere(RunContext& ctx, const char* const* list, int high) {
  for (int n = 0; n < kDirectoryCount; ++n)
    DeleteList(ctx, DirectoryForNumber(ctx, n), list, high);
}

// The stamp every placed file carries: the release's own date and time.
DosStamp ReleaseFileStamp(RunContext& ctx) {
  return StampFromDateTime(
      ParseDateTimeLiteral(kVersionStamp, CurrentYear(ctx.platform)));
}

bool RunsWindows310(RunContext& ctx) {
  return TextPosition(
             "3.10",
             FileVersionText(ctx, ctx.windowsDir + "SYSTEM\\KRNL386.EXE")) > 0;
}

}  // namespace

void RemovalPhase(RunContext& ctx) {
  // The companion must be in place for the registry steps; the table lists
  // it, so the deletions below take it away again.
  ExtractCompanion(ctx);
  StarMoneyUninstall(ctx);
  Win16MouseUninstall(ctx);
  Win32PcscUninstall(ctx);
  Win32Uninstall(ctx);
  DeleteEverywhere(ctx, kInstallFileTable, kInstallFileTableHigh);
  DeleteEverywhere(ctx, kExtraDeleteList, kExtraDeleteListHigh);
}

void FullUninstall(RunContext& ctx) {
  // Nothing is taken away unless every installed file can be.
  for (int n = 0; n < kDirectoryCount; ++n) {
    if (!CheckListAccess(ctx, DirectoryForNumber(ctx, n), kInstallFileTable,
                         kInstallFileTableHigh)) {
      ShowMessage(ctx, ctx.runErrorCode, kErrorReport);
      return;
    }
  }
  RemovalPhase(ctx);
  ProfileEraseSection(ctx.platform, WinIniPath(ctx), "KLDSCARD");
}

bool InstallSequence(RunContext& ctx) {
  RemovalPhase(ctx);
  const CountedString temp = ctx.windowsDir + "TEMP";
  ExpandList(ctx, temp, "");
  CopyList(ctx, temp, kInstallFileTable, kInstallFileTableHigh,
           ReleaseFileStamp(ctx));
  DeleteList(ctx, temp, kInstallFileTable, kInstallFileTableHigh);
  StarMoneyInstall(ctx);

  const bool noMouse = HasSwitch(ctx, "nomouse");
  const bool pcscNative = HasSwitch(ctx, "pcscnative");
  if (!noMouse) {
    // The pass-through driver does not run on Windows 3.10.
    if (RunsWindows310(ctx))
      ShowMessage(ctx, kMessageWin310, kErrorReport);
    else
      Win16MouseInstall(ctx);
  }
  Win32Install(ctx);
  if (noMouse || pcscNative) {
    Win32MouseUninstall(ctx);
    DeleteIfPresent(ctx, kMouseVxd);
  }
  if (pcscNative &&
      !FileExists(ctx.platform, ctx.windowsDir + "SYSTEM\\SCARDSVR.EXE")) {
    ShowMessage(ctx, kMessageNoSmartcardBase, kErrorReport);
    return false;
  }
  Win32PcscInstall(ctx);
  return true;
}

void MouseDriverRemoval(RunContext& ctx) {
  ExtractCompanion(ctx);
  Win32MouseUninstall(ctx);
  Win16MouseUninstall(ctx);
  DeleteIfPresent(ctx, kMouseVxd);
}

void PcscDriverRemoval(RunContext& ctx) {
  ExtractCompanion(ctx);
  Win32PcscUninstall(ctx);
  for (const char* name : {"SYSTEM\\KLDPCSC.VXD", "SYSTEM\\KLDPCSCS.VXD",
                           "SYSTEM\\KLDPCSCR.EXE", "SYSTEM\\KLDPCSCT.EXE"})
    DeleteIfPresent(ctx, name);
}

}  // namespace kld

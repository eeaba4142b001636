#include "setup/Sequences.h"

#include "archive/Extraction.h"
#include "install/FileTable.h"
#include "install/ListOperations.h"
#include "integration/Companion.h"
#include "integration/StarMoney.h"
#include "integration/Win16Mouse.h"
#include "run/Messages.h"
#include "run/Release.h"
#include "run/SetupLog.h"
#include "setup/MessageBox.h"
#include "support/DateTime.h"
#include "support/FileHelpers.h"
#include "support/Profile.h"
#include "support/Switches.h"
#include "support/SystemFacts.h"
#include "support/Text.h"

namespace kld::setup {

namespace {

constexpr const char* kMouseVxd = "SYSTEM\\KLDMS.VXD";

// The steps of a sequence record their failures in the log and the run error
// code, which decide how the run ends; their own results decide nothing
// here, so they are dropped on purpose below (static_cast<void>).

void ExtractCompanion(run::RunContext& ctx) {
  static_cast<void>(
      archive::ExpandList(ctx, ctx.windowsDir, run::kCompanionFileName));
}

void DeleteIfPresent(run::RunContext& ctx, const CountedString& relative) {
  const CountedString path = ctx.windowsDir + relative;
  if (FileExists(ctx.platform, path))
    static_cast<void>(DeleteLogged(ctx, path));
}

void DeleteEverywhere(run::RunContext& ctx, const install::InstallRow* list,
                      int high, const install::PathSet& kept) {
  for (int n = 0; n < install::kDirectoryCount; ++n)
    static_cast<void>(install::DeleteList(
        ctx, install::DirectoryForNumber(ctx, n), list, high, kept));
}

// An uninstall has no end-of-run report of its own, but a failure it met
// must not pass for a clean removal.
void ReportRecordedFailure(run::RunContext& ctx) {
  if (ctx.runErrorCode != 0) {
    ShowMessage(ctx, run::ReportOf(ctx.runErrorCode), kErrorReport);
  }
}

bool RunsWindows310(run::RunContext& ctx) {
  return TextPosition("3.10", FileVersionText(
                                  ctx.platform,
                                  ctx.windowsDir + "SYSTEM\\KRNL386.EXE")) > 0;
}

}  // namespace

void RemovalPhase(run::RunContext& ctx, const install::PathSet& kept) {
  // The companion must be in place for the registry steps; the table lists
  // it, so the deletions below take it away again (or, in an install, the
  // copy step puts the new one over it).
  ExtractCompanion(ctx);
  static_cast<void>(integration::StarMoneyUninstall(ctx));
  static_cast<void>(integration::Win16MouseUninstall(ctx));
  static_cast<void>(integration::Win32PcscUninstall(ctx));
  static_cast<void>(integration::Win32Uninstall(ctx));
  DeleteEverywhere(ctx, install::kInstallFileTable,
                   install::kInstallFileTableHigh, kept);
  DeleteEverywhere(ctx, install::kExtraDeleteList,
                   install::kExtraDeleteListHigh, kept);
}

void FullUninstall(run::RunContext& ctx) {
  // Nothing is taken away unless every installed file can be.
  for (int n = 0; n < install::kDirectoryCount; ++n) {
    if (!install::CheckListAccess(ctx, install::DirectoryForNumber(ctx, n),
                                  install::kInstallFileTable,
                                  install::kInstallFileTableHigh)) {
      ShowMessage(ctx, run::ReportOf(ctx.runErrorCode), kErrorReport);
      return;
    }
  }
  RemovalPhase(ctx, install::PathSet());
  if (!ProfileEraseSection(ctx.platform, WinIniPath(ctx), "KLDSCARD")) {
    LogError(ctx, run::kErrFileNotWritten, "cannot write " + WinIniPath(ctx));
  }
  ReportRecordedFailure(ctx);
}

bool InstallSequence(run::RunContext& ctx) {
  // Every new file is expanded before anything old is taken away: a failed
  // expansion leaves the installed release as it was.
  const CountedString temp = ctx.windowsDir + "TEMP";
  if (!archive::ExpandList(ctx, temp, "")) {
    static_cast<void>(install::DeleteList(ctx, temp, install::kInstallFileTable,
                                          install::kInstallFileTableHigh));
    return true;  // the end-of-run report names the recorded failure
  }
  // The files the copy step replaces stay until it puts the new ones over
  // them in one step, so no installed driver is ever missing.
  RemovalPhase(ctx, install::PlacedPaths(ctx, install::kInstallFileTable,
                                         install::kInstallFileTableHigh));
  static_cast<void>(install::CopyList(ctx, temp, install::kInstallFileTable,
                                      install::kInstallFileTableHigh,
                                      run::ReleaseFileStamp()));
  static_cast<void>(install::DeleteList(ctx, temp, install::kInstallFileTable,
                                        install::kInstallFileTableHigh));
  static_cast<void>(integration::StarMoneyInstall(ctx));

  const bool noMouse = HasSwitch(ctx, "nomouse");
  const bool pcscNative = HasSwitch(ctx, "pcscnative");
  if (!noMouse) {
    // The pass-through driver does not run on Windows 3.10.
    if (RunsWindows310(ctx))
      ShowMessage(ctx, run::kMsgMouseNeedsWin311, kErrorReport);
    else
      static_cast<void>(integration::Win16MouseInstall(ctx));
  }
  static_cast<void>(integration::Win32Install(ctx));
  if (noMouse || pcscNative) {
    static_cast<void>(integration::Win32MouseUninstall(ctx));
    DeleteIfPresent(ctx, kMouseVxd);
  }
  if (pcscNative &&
      !FileExists(ctx.platform, ctx.windowsDir + "SYSTEM\\SCARDSVR.EXE")) {
    ShowMessage(ctx, run::kMsgNoSmartcardBase, kErrorReport);
    return false;
  }
  static_cast<void>(integration::Win32PcscInstall(ctx));
  return true;
}

void MouseDriverRemoval(run::RunContext& ctx) {
  ExtractCompanion(ctx);
  static_cast<void>(integration::Win32MouseUninstall(ctx));
  static_cast<void>(integration::Win16MouseUninstall(ctx));
  DeleteIfPresent(ctx, kMouseVxd);
  ReportRecordedFailure(ctx);
}

void PcscDriverRemoval(run::RunContext& ctx) {
  ExtractCompanion(ctx);
  static_cast<void>(integration::Win32PcscUninstall(ctx));
  for (const char* name : {"SYSTEM\\KLDPCSC.VXD", "SYSTEM\\KLDPCSCS.VXD",
                           "SYSTEM\\KLDPCSCR.EXE", "SYSTEM\\KLDPCSCT.EXE"})
    DeleteIfPresent(ctx, name);
  ReportRecordedFailure(ctx);
}

}  // namespace kld::setup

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

constexpr int kDirectoryCount = 8;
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
                      int high) {
  for (int n = 0; n < kDirectoryCount; ++n)
    static_cast<void>(install::DeleteList(
        ctx, install::DirectoryForNumber(ctx, n), list, high));
}

bool RunsWindows310(run::RunContext& ctx) {
  return TextPosition("3.10", FileVersionText(
                                  ctx.platform,
                                  ctx.windowsDir + "SYSTEM\\KRNL386.EXE")) > 0;
}

}  // namespace

void RemovalPhase(run::RunContext& ctx) {
  // The companion must be in place for the registry steps; the table lists
  // it, so the deletions below take it away again.
  ExtractCompanion(ctx);
  static_cast<void>(integration::StarMoneyUninstall(ctx));
  static_cast<void>(integration::Win16MouseUninstall(ctx));
  static_cast<void>(integration::Win32PcscUninstall(ctx));
  static_cast<void>(integration::Win32Uninstall(ctx));
  DeleteEverywhere(ctx, install::kInstallFileTable,
                   install::kInstallFileTableHigh);
  DeleteEverywhere(ctx, install::kExtraDeleteList,
                   install::kExtraDeleteListHigh);
}

void FullUninstall(run::RunContext& ctx) {
  // Nothing is taken away unless every installed file can be.
  for (int n = 0; n < kDirectoryCount; ++n) {
    if (!install::CheckListAccess(ctx, install::DirectoryForNumber(ctx, n),
                                  install::kInstallFileTable,
                                  install::kInstallFileTableHigh)) {
      ShowMessage(ctx, run::ReportOf(ctx.runErrorCode), kErrorReport);
      return;
    }
  }
  RemovalPhase(ctx);
  // Unchecked so far: a section that cannot be erased stays behind.
  static_cast<void>(
      ProfileEraseSection(ctx.platform, WinIniPath(ctx), "KLDSCARD"));
}

bool InstallSequence(run::RunContext& ctx) {
  RemovalPhase(ctx);
  const CountedString temp = ctx.windowsDir + "TEMP";
  static_cast<void>(archive::ExpandList(ctx, temp, ""));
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
}

void PcscDriverRemoval(run::RunContext& ctx) {
  ExtractCompanion(ctx);
  static_cast<void>(integration::Win32PcscUninstall(ctx));
  for (const char* name : {"SYSTEM\\KLDPCSC.VXD", "SYSTEM\\KLDPCSCS.VXD",
                           "SYSTEM\\KLDPCSCR.EXE", "SYSTEM\\KLDPCSCT.EXE"})
    DeleteIfPresent(ctx, name);
}

}  // namespace kld::setup

#include "install/ListOperations.h"

#include <string>

#include "install/FileTable.h"
#include "platform/Platform.h"
#include "run/SetupLog.h"
#include "support/Excpt.h"
#include "support/FileHelpers.h"
#include "support/Profile.h"
#include "support/ScopedFile.h"
#include "support/SystemFacts.h"
#include "support/Text.h"

namespace kld::install {

namespace {

constexpr const char* kWorkName = "temp.kld";
constexpr const char* kInUseFolder = "INUSE\\";
constexpr const char* kProtectedName = "SMCLIB.VXD";

bool RowSelected(PlatformClass platforms, PlatformKind kind) {
  switch (platforms) {
    case PlatformClass::kWinNT:
      return kind == PlatformKind::kWinNT;
    case PlatformClass::kWin95:
      return kind == PlatformKind::kWin95;
    case PlatformClass::kWin31:
      return kind == PlatformKind::kWin31;
    case PlatformClass::kAll:
      break;
  }
  return true;
}

// Opens the file with sharing denied to everyone else; only a file nobody
// holds opens that way.
bool OpensExclusively(run::RunContext& ctx, const CountedString& path) {
  try {
    const ScopedFile file(
        ctx.platform, FileOpenHandle(ctx.platform, path,
                                     DosMode::kReadOnly | DosMode::kDenyAll));
    return file.IsOpen();
  } catch (const Excpt&) {
    return false;
  }
}

}  // namespace

// The one place that asks Windows to put a parked file in place at its next
// start. Windows 95/98 reads WININIT.INI; where the system keeps a queue of
// its own (NT), the replacement is queued there too.
void ReplaceAtNextStart(run::RunContext& ctx, const CountedString& target,
                        const CountedString& parked) {
  // Unchecked so far: a lost entry leaves the new file parked and unused
  // while the copy reports success.
  static_cast<void>(ProfileWrite(ctx.platform, ctx.windowsDir + "WININIT.INI",
                                 "rename", target, parked));
}

void QueueReplaceOnNt(run::RunContext& ctx, const CountedString& target,
                      const CountedString& parked) {
  // Only Windows 95/98 reads WININIT.INI at its start; NT keeps a queue of
  // its own, which needs the parked file to be there already.
  if (run::GetPlatformKind(ctx) != PlatformKind::kWinNT) return;
  std::string from;
  std::string to;
  // Unchecked so far, like the WININIT.INI entry: a refused queue entry
  // leaves the new file parked and unused.
  if (OemPath(ctx.platform, parked, from) && OemPath(ctx.platform, target, to))
    static_cast<void>(ctx.platform.DosQueueReplaceAtRestart(from, to));
}

bool CheckListAccess(run::RunContext& ctx, const CountedString& directory,
                     const InstallRow* list, int highestIndex) {
  if (directory.empty()) return true;
  const CountedString dir = WithBackslash(directory);
  LogLine(ctx, "CHECK_LIST_ACCESS " + dir);
  bool result = true;
  for (int row = 0; row <= highestIndex; ++row) {
    const CountedString path = dir + list[row].name;
    if (!FileExists(ctx.platform, path)) continue;
    const CountedString work = dir + kWorkName;
    if (!RenameLogged(ctx, path, work)) result = false;
    if (!FileRename(ctx.platform, work, path)) result = false;
    if (!OpensExclusively(ctx, path)) {
      LogError(ctx, run::kErrFilesInUse, "cannot open exclusive " + path);
      result = false;
    }
  }
  return result;
}

bool PlaceFile(run::RunContext& ctx, PlaceMode mode,
               const CountedString& targetDirectory, const CountedString& name,
               const CountedString& sourceFolder, DosStamp fileTime) {
  if (targetDirectory.empty()) return true;
  Platform& platform = ctx.platform;
  CountedString targetDir = targetDirectory;
  MakeDirPath(platform, targetDir);
  const CountedString target = targetDir + name;
  if (FileExists(platform, target) && !FileRemove(platform, target)) {
    // Held by a running program: park the new file and let Windows swap it
    // in at the next start.
    const CountedString inUseDir = sourceFolder + kInUseFolder;
    ReplaceAtNextStart(ctx, target, inUseDir + name);
    LogLine(ctx, "  inuse (wininit.ini) " + target);
    targetDir = inUseDir;
    MakeDirPath(platform, targetDir);
  }
  const CountedString from = sourceFolder + name;
  const CountedString to = targetDir + name;
  const bool result = mode == PlaceMode::kMove ? RenameLogged(ctx, from, to)
                                               : CopyLogged(ctx, from, to);
  // The date is a detail: a file placed with another one is still the file.
  static_cast<void>(SetFileStamp(platform, to, fileTime));
  if (result && to != target) QueueReplaceOnNt(ctx, target, to);
  return result;
}

bool CopyList(run::RunContext& ctx, const CountedString& sourceFolder,
              const InstallRow* list, int highestIndex, DosStamp fileTime) {
  if (sourceFolder.empty()) return true;
  const CountedString source = WithBackslash(sourceFolder);
  LogLine(ctx, "COPY_LIST " + source);
  const PlatformKind kind = run::GetPlatformKind(ctx);
  bool result = true;
  for (int row = 0; row <= highestIndex; ++row) {
    const InstallRow& entry = list[row];
    if (!RowSelected(entry.platforms, kind)) continue;
    const CountedString name = CountedString(entry.name).Cut(20);
    // The extra copies come first: the final move takes the file away.
    for (int number : entry.copyTargets) {
      if (!PlaceFile(ctx, PlaceMode::kCopy, DirectoryForNumber(ctx, number),
                     name, source, fileTime))
        result = false;
    }
    if (!PlaceFile(ctx, PlaceMode::kMove, DirectoryForNumber(ctx, entry.target),
                   name, source, fileTime))
      result = false;
  }
  return result;
}

bool DeleteList(run::RunContext& ctx, const CountedString& directory,
                const InstallRow* list, int highestIndex) {
  if (directory.empty()) return true;
  const CountedString dir = WithBackslash(directory);
  LogLine(ctx, "DELETE_LIST " + dir);
  bool result = true;
  for (int row = 0; row <= highestIndex; ++row) {
    const CountedString name = list[row].name;
    // Owned by Windows' smart-card base; never ours to remove.
    if (UpperText(name) == CountedString(kProtectedName)) continue;
    const CountedString path = dir + name;
    if (FileExists(ctx.platform, path) && !DeleteLogged(ctx, path))
      result = false;
  }
  return result;
}

}  // namespace kld::install

// The list operations over install file table rows (rows 0 to highestIndex
// of list): access check, copy (placing each file, parking files in use) and
// delete.
#pragma once

#include "install/FileTable.h"
#include "run/RunContext.h"
#include "support/CountedString.h"
#include "support/DateTime.h"

namespace kld::install {

enum class PlaceMode { kMove, kCopy };

[[nodiscard]] bool CheckListAccess(run::RunContext& ctx,
                                   const CountedString& directory,
                                   const InstallRow* list, int highestIndex);
[[nodiscard]] bool CopyList(run::RunContext& ctx,
                            const CountedString& sourceFolder,
                            const InstallRow* list, int highestIndex,
                            DosStamp fileTime);
// One file from sourceFolder (with backslash) into targetDirectory.
[[nodiscard]] bool PlaceFile(run::RunContext& ctx, PlaceMode mode,
                             const CountedString& targetDirectory,
                             const CountedString& name,
                             const CountedString& sourceFolder,
                             DosStamp fileTime);
[[nodiscard]] bool DeleteList(run::RunContext& ctx,
                              const CountedString& directory,
                              const InstallRow* list, int highestIndex);
// Asks Windows 95/98 to replace target by parked at its next start: the
// WININIT.INI [rename] entry.
void ReplaceAtNextStart(run::RunContext& ctx, const CountedString& target,
                        const CountedString& parked);
// On Windows NT also queues that replacement with the system's own queue,
// once the parked file is in place.
void QueueReplaceOnNt(run::RunContext& ctx, const CountedString& target,
                      const CountedString& parked);

}  // namespace kld::install

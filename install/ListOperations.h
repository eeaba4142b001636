// The list operations over install file table rows (rows 0 to highestIndex
// of list): access check, copy (placing each file, parking files in use) and
// delete.
#pragma once

#include <set>
#include <string>

#include "install/FileTable.h"
#include "run/RunContext.h"
#include "support/CountedString.h"
#include "support/DateTime.h"

namespace kld::install {

enum class PlaceMode { kMove, kCopy };

// Full paths, upper-cased.
using PathSet = std::set<std::string>;

// Where CopyList puts the rows of the run's platform: every main and extra
// target. The removal phase of an install leaves these files for CopyList
// to replace in one step, so that no installed driver is ever missing.
PathSet PlacedPaths(run::RunContext& ctx, const InstallRow* list,
                    int highestIndex);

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
// Files named in `kept` stay where they are.
[[nodiscard]] bool DeleteList(run::RunContext& ctx,
                              const CountedString& directory,
                              const InstallRow* list, int highestIndex,
                              const PathSet& kept = PathSet());
// Asks Windows 95/98 to replace target by parked at its next start: the
// WININIT.INI [rename] entry. A failed entry is recorded (code 3): the new
// file would never take its place.
[[nodiscard]] bool ReplaceAtNextStart(run::RunContext& ctx,
                                      const CountedString& target,
                                      const CountedString& parked);
// Puts back a file that a stopped run left under the access check's work
// name, from the record the check keeps, and removes what a stopped
// extraction left under it. Run before any check or extraction.
void RecoverWorkFiles(run::RunContext& ctx);
// On Windows NT also queues that replacement with the system's own queue,
// once the parked file is in place.
void QueueReplaceOnNt(run::RunContext& ctx, const CountedString& target,
                      const CountedString& parked);

}  // namespace kld::install

// The list operations over install file table rows: access check, copy
// (placing each file, parking files in use) and delete.
#pragma once

#include "support/CountedString.h"
#include "support/DateTime.h"
#include "support/RunContext.h"

namespace kld {

enum class PlaceMode { kMove, kCopy };

bool CheckListAccess(RunContext& ctx, const CountedString& directory,
                     const char* const* list, int highestIndex);
bool CopyList(RunContext& ctx, const CountedString& sourceFolder,
              const char* const* list, int highestIndex, DosStamp fileTime);
// One file from sourceFolder (with backslash) into targetDirectory.
bool PlaceFile(RunContext& ctx, PlaceMode mode,
               const CountedString& targetDirectory, const CountedString& name,
               const CountedString& sourceFolder, DosStamp fileTime);
bool DeleteList(RunContext& ctx, const CountedString& directory,
                const char* const* list, int highestIndex);
// Asks Windows 95/98 to replace target by parked at its next start: the
// WININIT.INI [rename] entry.
void ReplaceAtNextStart(RunContext& ctx, const CountedString& target,
                        const CountedString& parked);
// On Windows NT also queues that replacement with the system's own queue,
// once the parked file is in place.
void QueueReplaceOnNt(RunContext& ctx, const CountedString& target,
                      const CountedString& parked);

}  // namespace kld

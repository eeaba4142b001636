// System facts: the program's and the Windows directory, the platform kind,
// the version text of a file.
#pragma once

#include "support/CountedString.h"
#include "support/RunContext.h"

namespace kld {

// Fills ctx.programDir and ctx.windowsDir, each with a trailing backslash.
void InitStartupPaths(RunContext& ctx);
bool IsWindows95OrLater(Platform& platform);
// Tested anew on every call: NT when WindowsDir + "SYSTEM32\NTDLL.DLL"
// exists, else 95/98 by the version number, else 3.1x.
PlatformKind GetPlatformKind(RunContext& ctx);
// "4.00.1.2" from the fixed file information, else "h.mm" from the file's
// time of day, else empty.
CountedString FileVersionText(RunContext& ctx, const CountedString& path);

}  // namespace kld

// System facts: the program's and the Windows directory, the platform kind,
// the version text of a file.
#pragma once

#include "platform/Platform.h"
#include "support/CountedString.h"

namespace kld {

// 0 Windows 3.1x, 1 Windows 95/98, 2 Windows NT.
enum class PlatformKind : int { kWin31 = 0, kWin95 = 1, kWinNT = 2 };

// The program's own directory and the Windows directory, each with a
// trailing backslash.
void InitStartupPaths(Platform& platform, CountedString& programDir,
                      CountedString& windowsDir);
bool IsWindows95OrLater(Platform& platform);
// Tested anew on every call: NT when windowsDir + "SYSTEM32\NTDLL.DLL"
// exists, else 95/98 by the version number, else 3.1x.
PlatformKind GetPlatformKind(Platform& platform,
                             const CountedString& windowsDir);
// "4.00.1.2" from the fixed file information, else "h.mm" from the file's
// time of day, else empty.
CountedString FileVersionText(Platform& platform, const CountedString& path);

}  // namespace kld

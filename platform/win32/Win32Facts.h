// What kind of Win32 the program runs on, from the version word, as the
// GetVersion documentation tells them apart: NT clears the high bit,
// Windows 95 and Win32s set it, and Win32s reports Windows 3.x.
#pragma once

namespace kld {
namespace win32 {

bool RunsOnWin32s();

// Wine's NTDLL exports its version; no Windows NTDLL does. Under Wine the
// files are a Unix file system's: a folder's write time changes with every
// entry made, removed or renamed in it, and each profile write reaches the
// file before the call returns.
bool RunsOnWine();

// Windows 95/98 and Win32s (the profile code of Windows 3.1) keep written
// profiles in a cache that an all-null write puts out to the file.
bool CachesProfiles();

// Share mode 0 opens in the compatibility mode, not exclusively (Win32s).
inline bool ShareZeroIsShared() { return RunsOnWin32s(); }

}  // namespace win32
}  // namespace kld

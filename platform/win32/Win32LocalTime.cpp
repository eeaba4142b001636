#include "platform/win32/Win32LocalTime.h"

namespace kld {
namespace win32 {
namespace {

using Convert = BOOL(WINAPI*)(const TIME_ZONE_INFORMATION*, const SYSTEMTIME*,
                              SYSTEMTIME*);

// Looked up at run time: Windows 9x has neither function, and XP is the
// first with the way back. Without them the system's own conversion serves.
Convert Find(const char* name) {
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  if (kernel == nullptr) return nullptr;
  return reinterpret_cast<Convert>(
      reinterpret_cast<void (*)()>(GetProcAddress(kernel, name)));
}

bool ByDateRules(Convert convert, const FILETIME& in, FILETIME& out) {
  SYSTEMTIME from;
  SYSTEMTIME to;
  return convert != nullptr && FileTimeToSystemTime(&in, &from) &&
         convert(nullptr, &from, &to) && SystemTimeToFileTime(&to, &out);
}

}  // namespace

bool UtcToLocal(const FILETIME& utc, FILETIME& local) {
  static const Convert convert = Find("SystemTimeToTzSpecificLocalTime");
  return ByDateRules(convert, utc, local) ||
         FileTimeToLocalFileTime(&utc, &local);
}

bool LocalToUtc(const FILETIME& local, FILETIME& utc) {
  static const Convert convert = Find("TzSpecificLocalTimeToSystemTime");
  return ByDateRules(convert, local, utc) ||
         LocalFileTimeToFileTime(&local, &utc);
}

}  // namespace win32
}  // namespace kld

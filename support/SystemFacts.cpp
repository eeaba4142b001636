#include "support/SystemFacts.h"

#include <cstring>
#include <vector>

#include "support/DateTime.h"
#include "support/FileHelpers.h"
#include "support/Numbers.h"
#include "support/Text.h"
#include "support/VersionInfo.h"

namespace kld {

namespace {

constexpr size_t kMaxWindowsDir = 254;
// Byte offsets of dwFileVersionMS and dwFileVersionLS in VS_FIXEDFILEINFO.
constexpr uint32_t kVersionMsOffset = 8;
constexpr uint32_t kVersionLsOffset = 12;

uint32_t ReadLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

CountedString FixedVersionText(Platform& platform, const CountedString& path) {
  std::vector<uint8_t> value;
  if (!ReadVersionValue(platform, path, kFixedFileInfo, value) ||
      value.size() < kVersionLsOffset + 4) {
    return CountedString();
  }
  const uint8_t* fixed = value.data();
  uint32_t ms = ReadLe32(fixed + kVersionMsOffset);
  uint32_t ls = ReadLe32(fixed + kVersionLsOffset);
  return NumberText(static_cast<int32_t>(ms >> 16), 0) + "." +
         NumberText(static_cast<int32_t>(ms & 0xFFFF), 2) + "." +
         NumberText(static_cast<int32_t>(ls >> 16), 0) + "." +
         NumberText(static_cast<int32_t>(ls & 0xFFFF), 0);
}

// Files without version information carry it in their time of day: a file
// stamped 02:13 is version 2.13.
CountedString TimeOfDayVersionText(Platform& platform,
                                   const CountedString& path) {
  int64_t stamp = FileStamp(platform, path);
  if (stamp == -1) return CountedString();
  DateTime when = DateTimeFromStamp(static_cast<DosStamp>(stamp));
  int hour, minute, second, ms;
  SplitTimeFraction(when, hour, minute, second, ms);
  return NumberText(hour, 0) + "." + NumberText(minute, 2);
}

}  // namespace

void InitStartupPaths(Platform& platform, CountedString& programDir,
                      CountedString& windowsDir) {
  CountedString ownPath(platform.CpOemToAnsi(platform.SysModulePath()));
  programDir = WithBackslash(PathPart(ownPath));
  CountedString windows(platform.SysWindowsDirectory());
  windowsDir = WithBackslash(windows.Cut(kMaxWindowsDir));
}

bool IsWindows95OrLater(Platform& platform) {
  uint16_t version = platform.SysVersion();
  int major = version & 0xFF;
  int minor = version >> 8;
  return major >= 4 || minor >= 89;
}

PlatformKind GetPlatformKind(Platform& platform,
                             const CountedString& windowsDir) {
  if (FileExists(platform, windowsDir + "SYSTEM32\\NTDLL.DLL")) {
    return PlatformKind::kWinNT;
  }
  return IsWindows95OrLater(platform) ? PlatformKind::kWin95
                                      : PlatformKind::kWin31;
}

CountedString FileVersionText(Platform& platform, const CountedString& path) {
  if (!FileExists(platform, path)) return CountedString();
  CountedString text = FixedVersionText(platform, path);
  if (text.empty()) text = TimeOfDayVersionText(platform, path);
  return text;
}

}  // namespace kld

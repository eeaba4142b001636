#include "platform/win32/Win32Settled.h"

#include <string>

#include "platform/win32/Win32Calls.h"
#include "platform/win32/Win32Facts.h"

namespace kld {
namespace win32 {
namespace {

constexpr uint64_t kSecond = 10000000;  // in 100 ns units
// Windows' clock advances by 15.6 ms; a Linux file system stamps with the
// kernel's coarse clock (up to 10 ms).
constexpr uint64_t kTick = kSecond / 50;

uint64_t Ticks(const FILETIME& time) {
  return (static_cast<uint64_t>(time.dwHighDateTime) << 32) |
         time.dwLowDateTime;
}

// FAT keeps two seconds; other file systems show theirs in the digits.
uint64_t GranularityOf(uint64_t written) {
  const uint64_t fraction = written % kSecond;
  if (fraction == 0) return 2 * kSecond;
  uint64_t unit = 1;
  while (unit < kSecond / 10 && fraction % (unit * 10) == 0) unit *= 10;
  return unit;
}

}  // namespace

bool KeepsByStamp() {
  return RunsOnWine() && os::Has(Call::GetFileAttributesExA) &&
         os::Has(Call::GetSystemTimeAsFileTime);
}

uint64_t StampClock() {
  FILETIME now;
  os::GetSystemTimeAsFileTime(&now);
  return Ticks(now);
}

Stamp StampOf(const std::string& ansiPath) {
  Stamp stamp;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!os::GetFileAttributesExA(ansiPath.c_str(), GetFileExInfoStandard,
                                &data)) {
    return stamp;
  }
  stamp.written = Ticks(data.ftLastWriteTime);
  stamp.attributes = data.dwFileAttributes;
  return stamp;
}

bool Settled(uint64_t written, uint64_t before) {
  return written != 0 && before > written &&
         before - written >= GranularityOf(written) + kTick;
}

}  // namespace win32
}  // namespace kld

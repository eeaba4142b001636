#include "platform/win32/Win32Settled.h"

#include <string>

#include "platform/StampGranularity.h"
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
         before - written >= StampGranularity(written, kSecond) + kTick;
}

}  // namespace win32
}  // namespace kld

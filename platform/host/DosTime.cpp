/*
 * Converts between host times and packed DOS stamps through the C library's local-time calls, so
 * both directions depend on the process's time zone.
 */
#include "platform/host/DosTime.h"

namespace kld::host {

uint32_t StampFromTime(time_t when) {
  struct tm local;
  if (!localtime_r(&when, &local)) return (1 << 5 | 1) << 16;
  int year = local.tm_year + 1900;
  if (year < 1980) return (1 << 5 | 1) << 16;
  if (year > 2107) return 0xFF9FBF7Du;  // 2107-12-31 23:59:58
  // 1996-03-15 13:45:31 packs as 16 << 9 | 3 << 5 | 15 = 0x206F and 13 << 11 | 45 << 5 | 15 =
  // 0x6DAF; the odd second is lost and reads back as 30.
  uint32_t date = static_cast<uint32_t>(
      (year - 1980) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
  uint32_t time = static_cast<uint32_t>(local.tm_hour << 11 |
                                        local.tm_min << 5 | local.tm_sec / 2);
  return date << 16 | time;
}

bool TimeFromStamp(uint32_t stamp, time_t& when) {
  uint32_t date = stamp >> 16;
  uint32_t time = stamp & 0xFFFF;
  struct tm local = {};
  local.tm_year = static_cast<int>((date >> 9) + 80);
  local.tm_mon = static_cast<int>((date >> 5) & 15) - 1;
  local.tm_mday = static_cast<int>(date & 31);
  local.tm_hour = static_cast<int>(time >> 11);
  local.tm_min = static_cast<int>((time >> 5) & 63);
  local.tm_sec = static_cast<int>((time & 31) * 2);
  if (local.tm_mon < 0 || local.tm_mon > 11 || local.tm_mday == 0 ||
      local.tm_hour > 23 || local.tm_min > 59 || local.tm_sec > 59) {
    return false;
  }
  // Lets mktime work out whether summer time holds on that date; 0 would shift summer stamps.
  local.tm_isdst = -1;
  when = mktime(&local);
  return when != static_cast<time_t>(-1);
}

}  // namespace kld::host

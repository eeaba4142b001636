// File times and local time by the rules in force on the file's own date,
// as the time is shown for the file; the host backend reads stamps the same
// way. The plain system conversion uses today's daylight-saving offset and
// puts a summer stamp an hour off in winter.
#pragma once

#include <windows.h>

namespace kld {
namespace win32 {

bool UtcToLocal(const FILETIME& utc, FILETIME& local);
bool LocalToUtc(const FILETIME& local, FILETIME& utc);

}  // namespace win32
}  // namespace kld

// DOS stamps (date word high, time word low) and host times, in local time.
#pragma once

#include <cstdint>
#include <ctime>

namespace kld::host {

// Times before 1980 give 1980-01-01 00:00, after 2107 the last stamp.
uint32_t StampFromTime(time_t when);
// False for a stamp that names no real date or time.
bool TimeFromStamp(uint32_t stamp, time_t& when);

}  // namespace kld::host

// What a folder's write time can vouch for. Where the times follow every
// change (Wine: a Unix file system stamps a folder at each entry made,
// removed or renamed in it), an answer drawn from a folder can be kept with
// its time and handed out again while the time stays. Only an answer from
// a folder that had settled when it was looked at is kept: a change within
// one stamp of the last one could leave the time as it was.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace kld {
namespace win32 {

// The write time and attributes of a file or folder.
struct Stamp {
  uint64_t written = 0;  // 100 ns units; 0 when it could not be read
  DWORD attributes = 0;
};

// Whether answers may be kept by their stamps on this system.
bool KeepsByStamp();

// The clock now (100 ns units); call it before the look at the stamp.
uint64_t StampClock();

// The stamp of a path; written is 0 when there is none.
Stamp StampOf(const std::string& ansiPath);

// Whether a stamp read after the clock said `before` can vouch for what
// was read after it: the stamp is older than its own granularity (two
// seconds where it has no fraction of a second) and a clock tick.
bool Settled(uint64_t written, uint64_t before);

}  // namespace win32
}  // namespace kld

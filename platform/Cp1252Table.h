// The characters Windows-1252 gives the bytes 0x80 to 0x9F (the rest of its
// high half is Latin-1), for the host backend's name conversion and the
// dry-run view's report alike. The five bytes without a character keep the
// C1 control of their own value.
#pragma once

#include <cstdint>

namespace kld {

inline constexpr uint16_t kCp1252HighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// The character of a Windows-1252 byte.
inline constexpr uint32_t CharOf1252(uint8_t byte) {
  return byte >= 0x80 && byte < 0xA0 ? kCp1252HighControls[byte - 0x80] : byte;
}

}  // namespace kld

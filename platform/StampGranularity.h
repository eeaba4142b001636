// How finely a file system's stamps show time, read from one stamp: both
// backends judge by it whether a folder had settled when it was read.
#pragma once

#include <type_traits>

namespace kld {

// The granularity stamp shows, in its own units (perSecond of them make a
// second): a whole second counts as two (FAT stamps even seconds), else the
// largest power of ten below a second that divides its fraction.
template <typename Units>
constexpr Units StampGranularity(Units stamp, Units perSecond) {
  Units fraction = stamp % perSecond;
  if constexpr (std::is_signed_v<Units>) {
    if (fraction < 0) fraction += perSecond;
  }
  if (fraction == 0) return 2 * perSecond;
  Units unit = 1;
  while (unit < perSecond / 10 && fraction % (unit * 10) == 0) unit *= 10;
  return unit;
}

}  // namespace kld

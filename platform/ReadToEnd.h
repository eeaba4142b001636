// Reading an open file to its end, over the platform interface alone: shared
// by the backends (the host's LZ expansion reads its source whole) and by the
// support library's ReadWholeFile, which sit on either side of support/.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/Platform.h"

namespace kld {

// Appends the bytes from the current position to the end of the file to out,
// reading `chunk` bytes at a time. A read shorter than asked is the end
// (DosRead's contract). False when a read fails; out then holds the bytes
// read before it. Any vector of bytes (one whose growth leaves the bytes
// unset is not zeroed before the reads fill it).
template <typename Bytes>
[[nodiscard]] bool ReadToEnd(Platform& platform, FileHandle file, Bytes& out,
                             int32_t chunk = 8192) {
  for (;;) {
    const size_t at = out.size();
    out.resize(at + static_cast<size_t>(chunk));
    const int32_t n = platform.DosRead(file, out.data() + at, chunk);
    out.resize(at + (n > 0 ? static_cast<size_t>(n) : 0));
    if (n < 0) return false;
    if (n < chunk) return true;
  }
}

}  // namespace kld

// The LZSS window both directions share.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kld::szdd::detail {

constexpr size_t kWindowSize = 4096;
constexpr size_t kWindowMask = kWindowSize - 1;
// Where the first output byte goes in the window.
constexpr size_t kStartPos = kWindowSize - 16;
constexpr uint8_t kFill = 0x20;
constexpr unsigned kMinMatch = 3;
constexpr unsigned kMaxMatch = 18;

}  // namespace kld::szdd::detail

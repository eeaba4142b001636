// The two constants whose byte-wise XOR is the expand marker. The marker
// itself must never stand in the program image (the reader takes its first
// occurrence), so only these two are stored. cmake/CheckMarker.cmake reads
// the lines below to check every built image: keep one constant per line, in
// this form.
#pragma once

#include <cstdint>

namespace kld::archive {

// clang-format off
inline constexpr uint8_t kMarkerConstantA[14] = {0x61, 0x72, 0x63, 0x68, 0x69, 0x76, 0x65, 0x2D, 0x6D, 0x61, 0x72, 0x6B, 0x65, 0x72};
inline constexpr uint8_t kMarkerConstantB[14] = {0xC6, 0x83, 0xFF, 0x8B, 0xDC, 0xAE, 0xEB, 0xD7, 0xA4, 0xF7, 0x99, 0xD9, 0xB8, 0xF6};
// clang-format on

}  // namespace kld::archive

// The upper-casing of Windows-1252 as CharUpperBuffA does it in a Western
// locale: the lower-case letters and the accented ones map to their capitals;
// the sharp s and the micro sign have none; the division sign sits where a
// letter would. One table for the support library and the host backend, so
// that both builds compare names alike.
#pragma once

#include <array>
#include <cstdint>

namespace kld {

inline const uint8_t* AnsiUpperTableOf1252() {
  static const std::array<uint8_t, 256> table = [] {
    std::array<uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c) t[c] = static_cast<uint8_t>(c);
    for (int c = 'a'; c <= 'z'; ++c) t[c] = static_cast<uint8_t>(c - 0x20);
    for (int c = 0xE0; c <= 0xFE; ++c) {
      if (c != 0xF7) t[c] = static_cast<uint8_t>(c - 0x20);
    }
    t[0x9A] = 0x8A;
    t[0x9C] = 0x8C;
    t[0x9E] = 0x8E;
    t[0xFF] = 0x9F;
    return t;
  }();
  return table.data();
}

}  // namespace kld

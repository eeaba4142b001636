// Longest-match search for the encoder.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kld::szdd::detail {

// For every position i of data: len[i] = the longest match (capped at 18,
// 0 when shorter than 3) against the 4096 bytes in front of it, where the
// bytes in front of the data are the window's blanks; dist[i] = its
// distance, 1..4096. A match may run into the bytes it produces itself
// (distance below the length). Every match is found: the encoder's
// optimality rests on it.
void FindLongestMatches(const uint8_t* data, size_t size, uint8_t* len,
                        uint16_t* dist);

}  // namespace kld::szdd::detail

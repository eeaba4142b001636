/*
 * Finds the smallest possible SZDD size in two passes: the first records the longest match at each
 * input position, the second carries byte costs forward from position to position. A window of
 * 4096 spaces precedes the input, so early matches may reach into it. Empty input yields just the
 * 14 header bytes.
 */
#include "bench/ReferenceOptimum.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace kld::bench {

size_t ReferenceOptimumSize(const uint8_t* data, size_t size) {
  constexpr size_t kWindow = 4096, kMax = 18, kHeader = 14;
  std::vector<uint8_t> s(kWindow, ' ');
  s.insert(s.end(), data, data + size);
  const size_t total = s.size();

  // Chains of earlier positions by a hash of their first three bytes.
  constexpr size_t kNone = std::numeric_limits<size_t>::max();
  std::vector<size_t> head(1 << 16, kNone), prev(total, kNone);
  auto key = [&](size_t p) {
    const uint32_t v = s[p] | (s[p + 1] << 8) | (s[p + 2] << 16);
    return (v * 2654435761u) >> 16;
  };
  std::vector<size_t> longest(size, 0);
  for (size_t p = 0; p + 3 <= total; ++p) {
    const size_t limit = std::min(kMax, total - p);
    size_t best = 0;
    // Chains run from the nearest position to the farthest, so the first one beyond the window
    // ends the search. A match may run past p and overlap itself.
    for (size_t c = head[key(p)]; c != kNone && p - c <= kWindow; c = prev[c]) {
      size_t l = 0;
      while (l < limit && s[c + l] == s[p + l]) ++l;
      best = std::max(best, l);
      if (best == limit) break;
    }
    // Different triples can share a hash, so a candidate may match fewer than 3 bytes and then
    // counts as none.
    if (p >= kWindow) longest[p - kWindow] = best >= 3 ? best : 0;
    prev[p] = head[key(p)];
    head[key(p)] = p;
  }

  // cost[i * 8 + k]: fewest bytes for the first i bytes with k items mod 8,
  // a flag byte counted when an item opens a group.
  constexpr uint64_t kInf = std::numeric_limits<uint64_t>::max() / 2;
  std::vector<uint64_t> cost((size + 1) * 8, kInf);
  cost[0] = 0;
  for (size_t i = 0; i < size; ++i)
    for (unsigned k = 0; k < 8; ++k) {
      const uint64_t c = cost[i * 8 + k];
      if (c == kInf) continue;
      const unsigned next = (k + 1) % 8;
      const uint64_t flag = k == 0 ? 1 : 0;
      uint64_t& lit = cost[(i + 1) * 8 + next];
      lit = std::min(lit, c + 1 + flag);
      // Shorter cuts of the longest match are tried too, since they cost the same 2 bytes but end
      // elsewhere. Nine literals cost 9 bytes plus 2 flag bytes, 11 in all.
      for (size_t l = 3; l <= longest[i]; ++l) {
        uint64_t& m = cost[(i + l) * 8 + next];
        m = std::min(m, c + 2 + flag);
      }
    }
  uint64_t best = kInf;
  for (unsigned k = 0; k < 8; ++k) best = std::min(best, cost[size * 8 + k]);
  return kHeader + static_cast<size_t>(best);
}

}  // namespace kld::bench

// Binary-tree match finder: one tree per 4-byte hash, nodes ordered by the
// 18 bytes that follow them, newest node at the root. Children are always
// older than their parent, so the walk stops at the first node out of the
// window; no walk is cut short, which keeps the search exhaustive. Trees of
// four bytes are smaller than trees of three (fewer nodes per walk); the
// matches of exactly three bytes that they miss come from a hash chain of
// three-byte prefixes, looked at only when the tree found nothing longer.
#include "szdd/MatchFinder.h"

#include <algorithm>
#include <cstring>

#include "szdd/Window.h"

namespace kld::szdd::detail {
namespace {

constexpr unsigned kHashBits = 16;
constexpr unsigned kHash3Bits = 14;
// Node slots: more than the window, a power of two for cheap indexing.
constexpr uint32_t kSlots = 2 * kWindowSize;
constexpr uint32_t kSlotMask = kSlots - 1;
// Stored positions are offset so that 0 means "no node".
constexpr uint32_t kPosBias = kSlots;

inline uint32_t Hash3(const uint8_t* p) {
  const uint32_t v = p[0] | (p[1] << 8) | (p[2] << 16);
  return (v * 2654435761u) >> (32 - kHash3Bits);
}

// Near the end the fourth byte may be padding: such positions can only
// match three bytes, which the chain finds.
inline uint32_t Hash4(const uint8_t* p) {
  const uint32_t v =
      p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
  return (v * 2654435761u) >> (32 - kHashBits);
}

// Bytes readable behind a block, for the 8-byte compares of its last
// position (up to 18 + 7 bytes on).
constexpr size_t kPad = 32;

// Length of the common prefix of a and b, from n (known equal) up to limit.
inline uint32_t Extend(const uint8_t* a, const uint8_t* b, uint32_t n,
                       uint32_t limit) {
#if defined(__GNUC__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  while (n < limit) {
    uint64_t x, y;
    std::memcpy(&x, a + n, 8);
    std::memcpy(&y, b + n, 8);
    if (const uint64_t d = x ^ y) {
      n += static_cast<uint32_t>(__builtin_ctzll(d)) >> 3;
      return n < limit ? n : limit;
    }
    n += 8;
  }
  return limit;
#else
  while (n < limit && a[n] == b[n]) ++n;
  return n;
#endif
}

// Positions searched between two refills of the text buffer.
constexpr size_t kBlock = size_t{1} << 16;

}  // namespace

MatchTable::MatchTable(size_t size)
    : code_(new uint16_t[size]), found_((size + 63) / 64, 0) {}

MatchFinder::MatchFinder()
    : head_(size_t{1} << kHashBits),
      son_(2 * size_t{kSlots}),
      head3_(size_t{1} << kHash3Bits),
      prev3_(kSlots),
      text_(kWindowSize + kBlock + kPad) {}

void MatchFinder::Find(const uint8_t* data, size_t size, size_t begin,
                       size_t end, MatchTable& table) {
  // Text position t: the blanks the window starts with are 0..4095, data
  // byte i is 4096 + i; zeros behind the end, as far as compares read.
  const size_t total = kWindowSize + size;
  // Positions with three bytes behind them; the last ones have no match.
  const size_t stop = std::min(kWindowSize + end, total - 2);
  const size_t searched = stop > kWindowSize ? stop - kWindowSize : 0;
  for (size_t i = std::max(begin, searched); i < end; ++i) table.Set(i, 0, 0);
  // Trees and chains are empty: a position 0 is out of every window.
  std::fill(head_.begin(), head_.end(), 0);
  std::fill(head3_.begin(), head3_.end(), 0);
  uint32_t* const head = head_.data();
  uint32_t* const son = son_.data();
  uint32_t* const head3 = head3_.data();
  uint32_t* const prev3 = prev3_.data();

  // From the first position of the window in front of begin.
  for (size_t from = begin; from < stop; from += kBlock) {
    const size_t to = std::min(from + kBlock, stop);
    // The buffer holds the text from base on: the window in front of from,
    // the block, and what the compares read behind it.
    const size_t base = from >= kWindowSize ? from - kWindowSize : 0;
    const size_t length = to + kPad - base;
    uint8_t* const buffer = text_.data();
    for (size_t at = 0; at < length;) {
      const size_t t = base + at;
      size_t n;
      if (t < kWindowSize) {
        n = std::min(length - at, kWindowSize - t);
        std::memset(buffer + at, kFill, n);
      } else if (t < total) {
        n = std::min(length - at, total - t);
        std::memcpy(buffer + at, data + (t - kWindowSize), n);
      } else {
        n = length - at;
        std::memset(buffer + at, 0, n);
      }
      at += n;
    }
    const uint8_t* const s = buffer - base;  // s + t: text position t

    for (size_t p = from; p < to; ++p) {
      const uint8_t* cur = s + p;
      const uint32_t limit =
          static_cast<uint32_t>(std::min<size_t>(kMaxMatch, total - p));
      const uint32_t posv = static_cast<uint32_t>(p) + kPosBias;
      const uint32_t h = Hash4(cur);
      const uint32_t h3 = Hash3(cur);
      prev3[p & kSlotMask] = head3[h3];
      head3[h3] = posv;
      uint32_t match = head[h];
      head[h] = posv;
      // ptr1 collects the nodes smaller than cur, ptr0 the larger ones.
      uint32_t* ptr0 = &son[2 * (p & kSlotMask) + 1];
      uint32_t* ptr1 = &son[2 * (p & kSlotMask)];
      uint32_t len0 = 0, len1 = 0;
      uint32_t best = 0, bestDelta = 0;
      for (;;) {
        const uint32_t delta = posv - match;
        if (delta > kWindowSize) {
          *ptr0 = *ptr1 = 0;
          break;
        }
        const uint8_t* pb = cur - delta;
        uint32_t* pair = &son[2 * ((p - delta) & kSlotMask)];
        uint32_t n = Extend(pb, cur, std::min(len0, len1), limit);
        if (n > best) {
          best = n;
          bestDelta = delta;
        }
        if (n == limit) {
          // Equal as far as anyone will look: cur takes the node's place.
          *ptr1 = pair[0];
          *ptr0 = pair[1];
          break;
        }
        if (pb[n] < cur[n]) {
          *ptr1 = match;
          ptr1 = pair + 1;
          match = *ptr1;
          len1 = n;
        } else {
          *ptr0 = match;
          ptr0 = pair;
          match = *ptr0;
          len0 = n;
        }
      }
      if (best < kMinMatch) {
        // No match of four bytes or more: the newest position in the
        // window with the same three bytes, if any, is the longest match.
        best = 0;
        for (uint32_t at = prev3[p & kSlotMask]; posv - at <= kWindowSize;
             at = prev3[at & kSlotMask]) {
          const uint8_t* pb = s + (at - kPosBias);
          if (pb[0] == cur[0] && pb[1] == cur[1] && pb[2] == cur[2]) {
            best = kMinMatch;
            bestDelta = posv - at;
            break;
          }
        }
      }
      if (p >= kWindowSize + begin) table.Set(p - kWindowSize, best, bestDelta);
    }
  }
}

}  // namespace kld::szdd::detail

// Decoder. Works in the output buffer itself instead of a ring: a window
// position is turned into a distance back from the current output byte,
// and distances that reach in front of the output read the initial blanks.
#include <algorithm>
#include <cstring>

#include "szdd/Szdd.h"
#include "szdd/Window.h"

namespace kld::szdd {
namespace {

using namespace detail;

// Room behind the end for whole-block copies; never part of the result.
constexpr size_t kSlack = 32;
// No item yields more than 9 output bytes per input byte (18 from 2), so
// the output never needs more room than this, whatever length the header
// claims.
constexpr uint64_t kMaxRatio = 9;
// A flag byte and the longest group behind it (eight matches).
constexpr ptrdiff_t kLongestGroup = 1 + 8 * 2;
// The most a copy writes, its length or not (a match, or a run of
// literals), and the output room a group of eight such copies needs.
constexpr size_t kGroupReach = 24;
constexpr size_t kGroupOut = 7 * kMaxMatch + kGroupReach;
// The input a group needs behind its flag byte: a run of literals is
// copied 8 bytes at a time from as far in as the group's last item.
constexpr ptrdiff_t kGroupIn = 7 * 2 + 8;

// The number of 1 bits below the lowest 0 bit (bits < 256: there is one).
inline unsigned LowOnes(unsigned bits) {
  return static_cast<unsigned>(__builtin_ctz(~bits));
}

// A match that reaches in front of the output, into the initial blanks
// (only near the start).
inline void CopyWithBlanks(uint8_t* o, size_t at, size_t distance,
                           size_t length) {
  for (size_t k = 0; k < length; ++k)
    o[at + k] = at + k >= distance ? o[at + k - distance] : kFill;
}

// A match whose source lies wholly in the output written so far. Writes
// `length` bytes at dst and may write on up to kGroupReach bytes (never
// beyond what a later item or the slack covers).
inline void CopyMatch(uint8_t* dst, size_t distance, size_t length) {
  const uint8_t* src = dst - distance;
  if (distance >= 8) {
    // Each 8-byte piece reads only bytes written before it.
    std::memcpy(dst, src, 8);
    std::memcpy(dst + 8, src + 8, 8);
    std::memcpy(dst + 16, src + 16, 8);
  } else if (distance == 1) {
    std::memset(dst, *src, kMaxMatch);
  } else {
    // A short pattern repeated: each byte may be one just written.
    for (size_t k = 0; k < length; ++k) dst[k] = src[k];
  }
}

// Where a decoding stopped: the input not taken, the flag bits of the
// current group not used (the next item's first), and whether the last item
// reached past the declared length and was cut to it.
struct Stop {
  const uint8_t* in = nullptr;
  unsigned flags = 0;
  unsigned bitsLeft = 0;
  bool cutItem = false;
};

ExpandStatus Decode(const uint8_t* data, size_t size, std::vector<uint8_t>& out,
                    Stop& stop) {
  out.clear();
  if (!HasSignature(data, size)) return ExpandStatus::kNotSzdd;
  Header header;
  if (!ReadHeader(data, size, header) || header.mode != kModeA)
    return ExpandStatus::kBadHeader;
  const uint32_t declared = header.declaredLength;
  const uint8_t* in = data + kHeaderSize;
  const uint8_t* const inEnd = data + size;
  const size_t end = static_cast<size_t>(std::min<uint64_t>(
      declared, kMaxRatio * static_cast<uint64_t>(inEnd - in)));
  out.resize(end + kSlack);
  uint8_t* const o = out.data();
  size_t at = 0;
  unsigned flags = 0;
  unsigned left = 0;  // flag bits of the current group not used yet

  while (at < end) {
    if (in == inEnd) break;
    flags = *in++;
    left = 8;
    // Eight literals at once when they fit.
    if (flags == 0xFF && inEnd - in >= 8 && end - at >= 8) {
      std::memcpy(o + at, in, 8);
      in += 8;
      at += 8;
      left = 0;
      continue;
    }
    // A whole group of items far enough from both ends needs no check of
    // its own but whether a match reaches the initial blanks: its input is
    // there and its output fits (every copy may write up to kGroupReach
    // bytes).
    if (inEnd - in >= kGroupIn && end - at >= kGroupOut) {
      while (left > 0) {
        if (flags & 1) {
          // A run of literals in one copy (the bits above the group are 0,
          // so the run ends with it at the latest).
          const unsigned run = LowOnes(flags);
          std::memcpy(o + at, in, 8);
          at += run;
          in += run;
          flags >>= run;
          left -= run;
          continue;
        }
        const unsigned pos = in[0] | ((in[1] & 0xF0u) << 4);
        const size_t length = (in[1] & 0x0Fu) + kMinMatch;
        in += 2;
        const size_t distance = ((kStartPos + at - pos - 1) & kWindowMask) + 1;
        if (distance > at) {
          CopyWithBlanks(o, at, distance, length);
        } else {
          CopyMatch(o + at, distance, length);
        }
        at += length;
        flags >>= 1;
        --left;
      }
      left = 0;
      continue;
    }
    for (; left > 0 && at < end; --left, flags >>= 1) {
      if (flags & 1) {
        if (in == inEnd) goto done;
        o[at++] = *in++;
        continue;
      }
      if (inEnd - in < 2) goto done;
      const unsigned pos = in[0] | ((in[1] & 0xF0u) << 4);
      size_t length = (in[1] & 0x0Fu) + kMinMatch;
      in += 2;
      // 1..4096; 4096 is the write position itself, the oldest byte.
      const size_t distance = ((kStartPos + at - pos - 1) & kWindowMask) + 1;
      if (length > end - at) {
        length = end - at;
        stop.cutItem = true;
      }
      uint8_t* dst = o + at;
      if (distance > at) {
        CopyWithBlanks(o, at, distance, length);
      } else if (distance >= kMaxMatch) {
        std::memcpy(dst, dst - distance, kMaxMatch);  // may fill the slack
      } else {
        // Overlapping copy: each byte may be one just written.
        const uint8_t* src = dst - distance;
        for (size_t k = 0; k < length; ++k) dst[k] = src[k];
      }
      at += length;
    }
  }
done:
  stop.in = in;
  stop.flags = flags;
  stop.bitsLeft = left;
  out.resize(at);
  return at == declared ? ExpandStatus::kOk : ExpandStatus::kCutStream;
}

// Whether a whole item follows where a decoding stopped.
bool WholeItemFollows(const Stop& stop, const uint8_t* inEnd) {
  const uint8_t* in = stop.in;
  unsigned flags = stop.flags;
  if (stop.bitsLeft == 0) {
    if (in == inEnd) return false;
    flags = *in++;
  }
  return (flags & 1) ? in < inEnd : inEnd - in >= 2;
}

}  // namespace

ExpandStatus Expand(const uint8_t* data, size_t size,
                    std::vector<uint8_t>& out) {
  Stop stop;
  return Decode(data, size, out, stop);
}

ExpandStatus ExpandExactly(const uint8_t* data, size_t size,
                           std::vector<uint8_t>& out) {
  Stop stop;
  ExpandStatus status = Decode(data, size, out, stop);
  if (status == ExpandStatus::kOk &&
      (stop.cutItem || WholeItemFollows(stop, data + size))) {
    status = ExpandStatus::kCutStream;
  }
  return status;
}

StreamCount CountStream(const uint8_t* data, size_t size) {
  StreamCount count;
  if (!HasSignature(data, size)) return count;
  Header header;
  count.status = ExpandStatus::kBadHeader;
  if (!ReadHeader(data, size, header) || header.mode != kModeA) return count;
  count.status = ExpandStatus::kOk;
  count.declared = header.declaredLength;
  const uint8_t* in = data + kHeaderSize;
  const uint8_t* const end = data + size;
  uint64_t n = 0;
  // Whole groups, without a branch on what each item is: a literal is
  // 1 byte in and 1 out, a match 2 in and its length out (the byte read for
  // it is there either way).
  while (end - in >= kLongestGroup) {
    unsigned flags = *in++;
    for (unsigned bit = 0; bit < 8; ++bit, flags >>= 1) {
      const unsigned literal = flags & 1;
      const unsigned match = literal - 1;  // all ones for a match
      n += literal | (((in[1] & 0x0Fu) + kMinMatch) & match);
      in += 2 - literal;
    }
  }
  // The last groups, item by item, up to the first one the end cuts off.
  while (in < end) {
    unsigned flags = *in++;
    for (unsigned bit = 0; bit < 8; ++bit, flags >>= 1) {
      if (flags & 1) {
        if (in == end) goto done;
        ++in;
        ++n;
      } else {
        if (end - in < 2) goto done;
        n += (in[1] & 0x0Fu) + kMinMatch;
        in += 2;
      }
    }
  }
done:
  count.delivered = n;
  return count;
}

}  // namespace kld::szdd

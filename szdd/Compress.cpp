// Optimal parse. Output size = literals + 2 * matches + one flag byte per
// started group of 8 items, so the cost of an item depends on how many
// items precede it, modulo 8. The shortest path therefore runs over states
// (position, items mod 8); a match of length l is usable wherever the
// longest match is at least l, since every shorter prefix of it matches at
// the same distance, and all matches cost the same. Knowing the longest
// match at each position is thus enough for the exact minimum.
#include <algorithm>
#include <cstring>

#include "szdd/MatchFinder.h"
#include "szdd/Szdd.h"
#include "szdd/Window.h"

namespace kld::szdd {

namespace {

using detail::kMaxMatch;
using detail::kMinMatch;

constexpr unsigned kStates = 8;
// Costs are kept as (bytes << 5) | step length in 16-bit lanes, so that one
// minimum picks the cheapest way in and remembers it. The numbers stay
// small because they are rebased often (see Rebase).
constexpr unsigned kStepBits = 5;
constexpr int16_t kStepMask = (1 << kStepBits) - 1;
// Unreachable. Clamped on every settle, so a step from it stays below
// 32767; every reachable cost stays far below it.
constexpr int16_t kInf = 0x7000;
constexpr size_t kRing = 32;  // > kMaxMatch, a power of two
constexpr size_t kRebaseEvery = 64;
// A state dearer than the cheapest one at its position by more than one
// byte never lies on a shortest path: the flag bytes of any continuation
// differ by at most one between states. Between the cheapest pending cost
// and any useful one lie less than 80 bytes, so dropping what is dearer by
// more than 128 bytes loses nothing.
constexpr int16_t kDominated = 128 << kStepBits;

// Cost of entering state k (items mod 8) from state k - 1: the item's
// bytes, plus the flag byte when the item opens a group (k == 1).
constexpr int16_t EnterCost(int itemBytes, unsigned k) {
  return static_cast<int16_t>((itemBytes + (k == 1 ? 1 : 0)) << kStepBits);
}

// One lane per state. Vectors are passed by reference only: by value they
// would change the calling convention on targets without SSE.
typedef int16_t Lanes __attribute__((vector_size(16)));

inline void MinInto(Lanes& a, const Lanes& b) { a = b < a ? b : a; }

typedef int8_t Narrow __attribute__((vector_size(8)));

typedef uint64_t Halves __attribute__((vector_size(16)));

// Lane k + 1 takes lane k (state k - 1 -> k), lane 0 takes lane 7: a
// 16-bit rotation of the 128-bit vector, in shifts every target has.
inline void RotateOne(Lanes& out, const Lanes& in) {
  // Casts between vectors of one size reinterpret the bits.
  const Halves h = (Halves)in;
  const Halves swapped = {h[1], h[0]};
  out = (Lanes)((h << 16) | (swapped >> 48));
}

inline void Splat(Lanes& out, int16_t v) {
  out = Lanes{v, v, v, v, v, v, v, v};
}

// Subtracts the cheapest pending cost from all, and drops dominated ones.
void Rebase(Lanes* pending) {
  Lanes low = pending[0];
  for (size_t r = 1; r < kRing; ++r) MinInto(low, pending[r]);
  int16_t base = low[0];
  for (unsigned k = 1; k < kStates; ++k) base = std::min(base, low[k]);
  Lanes shift, inf, dominated;
  Splat(shift, static_cast<int16_t>(base & ~kStepMask));
  Splat(inf, kInf);
  Splat(dominated, kDominated);
  for (size_t r = 0; r < kRing; ++r) {
    const Lanes v = pending[r] - shift;
    pending[r] = (pending[r] >= inf || v > dominated) ? inf : v;
  }
}

// steps[i * 8 + k] = length of the last item on the best way to state k at
// position i (1 = literal). Returns the cheapest state at the end.
// Positions are settled in order; each one pushes its costs forward to the
// positions its literal and its matches reach.
unsigned ShortestPath(const uint8_t* longest, size_t size, uint8_t* steps) {
  Lanes lit, mat[kMaxMatch + 1] = {};
  for (unsigned k = 0; k < kStates; ++k) {
    lit[k] = static_cast<int16_t>(EnterCost(1, k) | 1);
    for (unsigned l = kMinMatch; l <= kMaxMatch; ++l)
      mat[l][k] = static_cast<int16_t>(EnterCost(2, k) | l);
  }
  Lanes inf, costMask, stepMask;
  Splat(inf, kInf);
  Splat(stepMask, kStepMask);
  Splat(costMask, static_cast<int16_t>(~kStepMask));
  // pending[j % kRing]: the best ways into position j found so far.
  Lanes pending[kRing];
  for (Lanes& row : pending) row = inf;
  pending[0][0] = 0;

  for (size_t i = 0;; ++i) {
    Lanes& here = pending[i % kRing];
    Lanes v = here;
    MinInto(v, inf);
    {
      const Narrow n = __builtin_convertvector(v & stepMask, Narrow);
      std::memcpy(steps + i * kStates, &n, kStates);
    }
    if (i == size) {
      unsigned end = 0;
      for (unsigned k = 1; k < kStates; ++k)
        if ((v[k] & ~kStepMask) < (v[end] & ~kStepMask)) end = k;
      return end;
    }
    // Lane k of from: the cost of state k - 1 here.
    const Lanes c = v & costMask;
    Lanes from;
    RotateOne(from, c);
    here = inf;
    Lanes& next = pending[(i + 1) % kRing];
    MinInto(next, from + lit);
    const unsigned reach = longest[i];
    for (unsigned l = kMinMatch; l <= reach; ++l) {
      Lanes& to = pending[(i + l) % kRing];
      MinInto(to, from + mat[l]);
    }
    if ((i + 1) % kRebaseEvery == 0) Rebase(pending);
  }
}

void PutMatch(std::vector<uint8_t>& out, size_t at, unsigned length,
              unsigned distance) {
  const size_t pos = (detail::kStartPos + at - distance) & detail::kWindowMask;
  out.push_back(static_cast<uint8_t>(pos));
  out.push_back(static_cast<uint8_t>(((pos >> 4) & 0xF0) | (length - 3)));
}

}  // namespace

std::vector<uint8_t> Compress(const uint8_t* data, size_t size,
                              uint8_t lastNameChar) {
  Header fields;
  fields.lastNameChar = lastNameChar;
  fields.declaredLength = static_cast<uint32_t>(size);
  uint8_t header[kHeaderSize];
  WriteHeader(fields, header);
  std::vector<uint8_t> out(header, header + kHeaderSize);
  out.reserve(kHeaderSize + size + size / 8 + 1);
  if (size == 0) return out;

  std::vector<uint8_t> longest(size);
  std::vector<uint16_t> dist(size);
  detail::FindLongestMatches(data, size, longest.data(), dist.data());
  std::vector<uint8_t> steps((size + 1) * kStates);
  unsigned state = ShortestPath(longest.data(), size, steps.data());

  // Walk back from the cheapest end state, then write the items forwards.
  std::vector<uint8_t> items;
  items.reserve(size / 2 + 1);
  for (size_t j = size; j > 0;) {
    const uint8_t step = steps[j * kStates + state];
    items.push_back(step);
    j -= step;
    state = (state + kStates - 1) % kStates;
  }
  size_t at = 0;
  size_t flagAt = 0;
  unsigned bit = 8;
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    if (bit == 8) {
      flagAt = out.size();
      out.push_back(0);
      bit = 0;
    }
    if (*it == 1) {
      out[flagAt] |= static_cast<uint8_t>(1u << bit);
      out.push_back(data[at]);
    } else {
      PutMatch(out, at, *it, dist[at]);
    }
    at += *it;
    ++bit;
  }
  return out;
}

}  // namespace kld::szdd

// Output size = literals + 2 * matches + one flag byte per started group
// of 8 items, so the cost of an item depends on how many items precede it,
// modulo 8. The shortest path therefore runs over states (position, items
// mod 8); a match of length l is usable wherever the longest match is at
// least l, since every shorter prefix of it matches at the same distance,
// and all matches cost the same. Knowing the longest match at each
// position is thus enough for the exact minimum.
#include "archive/szdd/ShortestPath.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "archive/szdd/Window.h"

namespace kld::szdd::detail {
namespace {

constexpr unsigned kStates = 8;
// Costs are kept as (bytes << 5) | step length in 16-bit lanes, so that one
// minimum picks the cheapest way in and remembers it; among equal costs
// the shorter step. The numbers stay small because they are rebased often.
constexpr unsigned kStepBits = 5;
constexpr int16_t kStepMask = (1 << kStepBits) - 1;
// Unreachable. Clamped on every settle, so a step from it stays below
// 32767; every reachable cost stays far below it.
constexpr int16_t kInf = kInfinity;
static_assert(kRing > kMaxMatch && (kRing & (kRing - 1)) == 0, "ring slots");
static_assert(kRebaseEvery % kRing == 0, "rebased rings line up");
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

// Vectors are passed by reference only: by value they would change the
// calling convention on targets without SSE.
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

// The 8 steps of a position (each below 32) into 5 bytes, with a store
// of 8: the 3 bytes behind belong to the next position, written later.
inline void PutSteps(const Lanes& v, uint8_t* at) {
  Lanes stepMask;
  Splat(stepMask, kStepMask);
  const Narrow n = __builtin_convertvector(v & stepMask, Narrow);
  uint64_t x;
  std::memcpy(&x, &n, sizeof x);
  x = (x & 0x001F001F001F001Full) | ((x >> 3) & 0x03E003E003E003E0ull);
  x = (x & 0x000003FF000003FFull) | ((x >> 6) & 0x000FFC00000FFC00ull);
  x = (x & 0x00000000000FFFFFull) | ((x >> 12) & 0x000000FFFFF00000ull);
  std::memcpy(at, &x, sizeof x);
}

}  // namespace

void StartRing(Ring& ring) {
  for (Lanes& row : ring.pending) Splat(row, kInf);
  ring.pending[0][0] = 0;
}

void StartCosts(Lanes& costs) {
  Splat(costs, kInf);
  costs[0] = 0;
}

// Every match that reaches a position j starts in one run [lo, j - 3]: a
// match at a holds matches at every later position up to 3 before its
// end (its suffixes), so if a reaches j, so does every position between
// a and j - 3, and positions that start reaching j stop doing so in the
// order they started. The cheapest way in by a match is thus the minimum
// over a sliding window, kept as a queue of two stacks: [lo, split) with
// minima towards split, and [split, hi] with one running minimum.
template <unsigned Units>
CostRuns<Units>::CostRuns(const MatchTable& matches, size_t from,
                          const Lanes* starts)
    : matches_(matches), from_(from), j_(from) {
  for (unsigned u = 0; u < Units; ++u) {
    starts_[u] = starts[u];
    Splat(backMin_[u], kInf);
    in_[u] = backMin_[u];
    for (size_t r = 0; r < kRing; ++r) out_[r][u] = toSplit_[r][u] = in_[u];
  }
}

template <unsigned Units>
void CostRuns<Units>::Keep(const size_t* points, size_t count, Ring* rings,
                           int64_t* offsets) {
  points_ = points;
  count_ = count;
  rings_ = rings;
  offsets_ = offsets;
}

template <unsigned Units>
void CostRuns<Units>::RunTo(size_t to) {
  Lanes lit, mat, inf, dominated;
  for (unsigned k = 0; k < kStates; ++k) {
    lit[k] = EnterCost(1, k);
    mat[k] = EnterCost(2, k);
  }
  Splat(inf, kInf);
  Splat(dominated, kDominated);
  const MatchTable& matches = matches_;
  Lanes(*const out)[Units] = out_;
  Lanes(*const toSplit)[Units] = toSplit_;
  Lanes* const backMin = backMin_;
  Lanes* const in = in_;
  size_t lo = lo_, split = split_, hi = hi_;
  bool empty = empty_;
  auto reach = [&matches](size_t i) { return i + matches.Length(i); };

  for (size_t j = j_; j < to; ++j) {
    if (j >= from_ + kMinMatch) {
      const size_t i = j - kMinMatch;
      if (matches.Length(i) < kMinMatch) {
        empty = true;
      } else if (empty) {
        lo = split = hi = i;
        for (unsigned u = 0; u < Units; ++u) backMin[u] = out[i % kRing][u];
        empty = false;
      } else {
        hi = i;
        for (unsigned u = 0; u < Units; ++u)
          MinInto(backMin[u], out[i % kRing][u]);
      }
    }
    while (!empty && reach(lo) < j) {
      if (lo == hi) {
        empty = true;
        break;
      }
      if (lo == split) {
        // The front stack is empty: [lo, hi] moves over, minima towards
        // hi + 1.
        for (unsigned u = 0; u < Units; ++u) {
          Lanes run = inf;
          for (size_t t = hi + 1; t-- > lo;) {
            MinInto(run, out[t % kRing][u]);
            toSplit[t % kRing][u] = run;
          }
          backMin[u] = inf;
        }
        split = hi + 1;
      }
      ++lo;
    }
    Lanes v[Units];
    for (unsigned u = 0; u < Units; ++u) {
      if (j == from_) {
        v[u] = starts_[u];
      } else {
        v[u] = in[u] + lit;
      }
      if (!empty) {
        Lanes best = backMin[u];
        if (lo < split) MinInto(best, toSplit[lo % kRing][u]);
        MinInto(v[u], best);
      }
    }
    if (count_ > 0 && *points_ == j) {
      // The rings as runs that push their items forwards hold them here.
      for (unsigned u = 0; u < Units; ++u) {
        Ring& ring = rings_[u];
        for (Lanes& row : ring.pending) row = inf;
        ring.pending[j % kRing] = v[u];
        for (size_t i = std::max(from_, j > kMaxMatch ? j - kMaxMatch : 0);
             i < j; ++i)
          for (size_t t = std::max(j + 1, i + kMinMatch); t <= reach(i); ++t)
            MinInto(ring.pending[t % kRing], out[i % kRing][u]);
        offsets_[u] = offset_[u];
      }
      rings_ += Units;
      offsets_ += Units;
      --count_;
      ++points_;
    }
    for (unsigned u = 0; u < Units; ++u) {
      MinInto(v[u], inf);
      RotateOne(in[u], v[u]);
      out[j % kRing][u] = in[u] + mat;
    }
    if ((j + 1) % kRebaseEvery == 0) {
      // Costs relative to the cheapest state here; much dearer ways go.
      for (unsigned u = 0; u < Units; ++u) {
        int16_t base = v[u][0];
        for (unsigned k = 1; k < kStates; ++k) base = std::min(base, v[u][k]);
        if (base >= kInf) continue;
        offset_[u] += base;
        Lanes shift;
        Splat(shift, base);
        auto rebase = [&](Lanes& x) {
          const Lanes y = x - shift;
          x = (x >= inf || y > dominated) ? inf : y;
        };
        rebase(in[u]);
        rebase(backMin[u]);
        // Only what is read again: matches from the last 18 positions,
        // and the front stack.
        for (size_t i = j - std::min(j - from_, size_t{kMaxMatch - 1}); i <= j;
             ++i)
          rebase(out[i % kRing][u]);
        if (!empty)
          for (size_t t = lo; t < split; ++t) rebase(toSplit[t % kRing][u]);
      }
    }
  }
  j_ = std::max(j_, to);
  lo_ = lo;
  split_ = split;
  hi_ = hi;
  empty_ = empty;
}

template class CostRuns<1>;
template class CostRuns<kStates>;

void Compose(const Lanes& start, const Ring* rings, const int64_t* offsets,
             Ring& out) {
  Lanes inf;
  Splat(inf, kInf);
  int64_t low = INT64_MAX;
  for (unsigned u = 0; u < kStates; ++u)
    if (start[u] < kInf) low = std::min(low, start[u] + offsets[u]);
  for (Lanes& row : out.pending) row = inf;
  for (unsigned u = 0; u < kStates; ++u) {
    if (start[u] >= kInf) continue;
    const int64_t shift = start[u] + offsets[u] - low;
    // A run this much dearer than the cheapest one adds only ways that
    // are on no shortest path.
    if (shift > kDominated) continue;
    Lanes add;
    Splat(add, static_cast<int16_t>(shift));
    for (size_t r = 0; r < kRing; ++r) {
      const Lanes& x = rings[u].pending[r];
      Lanes y = x + add;
      y = x >= inf ? inf : y;
      MinInto(out.pending[r], y);
    }
  }
  for (Lanes& row : out.pending) MinInto(row, inf);
}

void AdvanceSteps(Ring& ring, const MatchTable& matches, size_t from, size_t to,
                  size_t keep, uint8_t* steps) {
  Lanes lit, mat[kMaxMatch + 1] = {};
  for (unsigned k = 0; k < kStates; ++k) {
    lit[k] = static_cast<int16_t>(EnterCost(1, k) | 1);
    for (unsigned l = kMinMatch; l <= kMaxMatch; ++l)
      mat[l][k] = static_cast<int16_t>(EnterCost(2, k) | l);
  }
  Lanes inf, costMask, stepMask;
  Splat(inf, kInf);
  Splat(costMask, static_cast<int16_t>(~kStepMask));
  Splat(stepMask, kStepMask);
  Lanes* const pending = ring.pending;
  Lanes next = pending[from % kRing];
  for (size_t i = from; i < to; ++i) {
    Lanes v = next;
    MinInto(v, inf);
    if (i >= keep) PutSteps(v, steps + (i - keep) * kStepBytes);
    pending[i % kRing] = inf;
    Lanes in;
    const Lanes c = v & costMask;
    RotateOne(in, c);
    next = in + lit;
    MinInto(next, pending[(i + 1) % kRing]);
    const unsigned reach = matches.Length(i);
    for (unsigned l = kMinMatch; l <= reach; ++l)
      MinInto(pending[(i + l) % kRing], in + mat[l]);
    if ((i + 1) % kRebaseEvery == 0) {
      pending[(i + 1) % kRing] = next;
      Rebase(pending);
      next = pending[(i + 1) % kRing];
    }
  }
  pending[to % kRing] = next;
}

unsigned Finish(Ring& ring, size_t size, uint8_t* steps) {
  Lanes v = ring.pending[size % kRing], inf;
  Splat(inf, kInf);
  MinInto(v, inf);
  PutSteps(v, steps);
  unsigned end = 0;
  for (unsigned k = 1; k < kStates; ++k)
    if ((v[k] & ~kStepMask) < (v[end] & ~kStepMask)) end = k;
  return end;
}

}  // namespace kld::szdd::detail

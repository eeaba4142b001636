// Output size = literals + 2 * matches + one flag byte per started group
// of 8 items, so the cost of an item depends on how many items precede it,
// modulo 8. The shortest path therefore runs over states (position, items
// mod 8); a match of length l is usable wherever the longest match is at
// least l, since every shorter prefix of it matches at the same distance,
// and all matches cost the same. Knowing the longest match at each
// position is thus enough for the exact minimum.
#include "szdd/ShortestPath.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "szdd/Window.h"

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
CostRun::CostRun(const MatchTable& matches, size_t from, const Lanes& start)
    : matches_(matches), from_(from), start_(start), j_(from) {
  Splat(backMin_, kInf);
  in_ = backMin_;
  for (size_t r = 0; r < kRing; ++r) out_[r] = toSplit_[r] = in_;
}

void CostRun::Keep(const size_t* points, size_t count, Ring* rings) {
  points_ = points;
  count_ = count;
  rings_ = rings;
}

void CostRun::RunTo(size_t to) {
  Lanes lit, mat, inf, dominated;
  for (unsigned k = 0; k < kStates; ++k) {
    lit[k] = EnterCost(1, k);
    mat[k] = EnterCost(2, k);
  }
  Splat(inf, kInf);
  Splat(dominated, kDominated);
  const MatchTable& matches = matches_;
  Lanes* const out = out_;
  Lanes* const toSplit = toSplit_;
  Lanes backMin = backMin_, in = in_;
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
        backMin = out[i % kRing];
        empty = false;
      } else {
        hi = i;
        MinInto(backMin, out[i % kRing]);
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
        Lanes run = inf;
        for (size_t t = hi + 1; t-- > lo;) {
          MinInto(run, out[t % kRing]);
          toSplit[t % kRing] = run;
        }
        backMin = inf;
        split = hi + 1;
      }
      ++lo;
    }
    Lanes v = j == from_ ? start_ : in + lit;
    if (!empty) {
      Lanes best = backMin;
      if (lo < split) MinInto(best, toSplit[lo % kRing]);
      MinInto(v, best);
    }
    if (count_ > 0 && *points_ == j) {
      // The ring as a run that pushes its items forwards holds it here.
      Ring& ring = *rings_++;
      for (Lanes& row : ring.pending) row = inf;
      ring.pending[j % kRing] = v;
      for (size_t i = std::max(from_, j > kMaxMatch ? j - kMaxMatch : 0); i < j;
           ++i)
        for (size_t t = std::max(j + 1, i + kMinMatch); t <= reach(i); ++t)
          MinInto(ring.pending[t % kRing], out[i % kRing]);
      --count_;
      ++points_;
    }
    MinInto(v, inf);
    RotateOne(in, v);
    out[j % kRing] = in + mat;
    if ((j + 1) % kRebaseEvery == 0) {
      // Costs relative to the cheapest state here; much dearer ways go.
      int16_t base = v[0];
      for (unsigned k = 1; k < kStates; ++k) base = std::min(base, v[k]);
      Lanes shift;
      Splat(shift, base);
      auto rebase = [&](Lanes& x) {
        const Lanes y = x - shift;
        x = (x >= inf || y > dominated) ? inf : y;
      };
      // Only what is read again: matches from the last 18 positions, and
      // the window's minima (an empty window's are set anew when it fills).
      rebase(in);
      for (size_t i = j - std::min(j - from_, size_t{kMaxMatch - 1}); i <= j;
           ++i)
        rebase(out[i % kRing]);
      if (!empty) {
        rebase(backMin);
        for (size_t t = lo; t < split; ++t) rebase(toSplit[t % kRing]);
      }
    }
  }
  j_ = std::max(j_, to);
  backMin_ = backMin;
  in_ = in;
  lo_ = lo;
  split_ = split;
  hi_ = hi;
  empty_ = empty;
}

namespace {

typedef StateRuns::Bytes16 Bytes16;
typedef uint64_t Words2 __attribute__((vector_size(16)));
typedef uint8_t Bytes8 __attribute__((vector_size(8)));

// Unreachable; costs above kRoom8 + kKeep8 after a rebase are dropped.
constexpr uint8_t kInf8 = 0xF0;
// A match from up to 18 positions back costs at least 20 bytes less than
// the cheapest state here plus 24: rebased values stay positive.
constexpr uint8_t kRoom8 = 24;
// More than the 80 bytes a useful way can lie above the cheapest one.
constexpr uint8_t kKeep8 = 96;
// Between rebases costs grow by 3 a position at most: 120 + 96 < 240.
constexpr size_t kRebase8 = 32;
static_assert(kRoom8 + kKeep8 + 3 * kRebase8 < kInf8, "8-bit costs fit");

inline void Splat8(Bytes16& out, uint8_t v) {
  Words2 w;
  w[0] = w[1] = 0x0101010101010101ull * v;
  out = (Bytes16)w;
}
inline void Min8(Bytes16& a, const Bytes16& b) { a = b < a ? b : a; }
// In each half (a run), lane k takes lane k - 1, lane 0 lane 7.
inline void Rot8(Bytes16& out, const Bytes16& in) {
  const Words2 w = (Words2)in;
  out = (Bytes16)((w << 8) | (w >> 56));
}
// Half h of v as 16-bit lanes of ring costs.
inline void Widen(const Bytes16& v, unsigned h, Lanes& out) {
  Bytes8 b;
  std::memcpy(&b, reinterpret_cast<const uint8_t*>(&v) + 8 * h, sizeof b);
  const Lanes w = __builtin_convertvector(b, Lanes);
  Lanes inf, top;
  Splat(inf, kInf);
  Splat(top, kInf8);
  out = w >= top ? inf : w << kStepBits;
}

}  // namespace

StateRuns::StateRuns(const MatchTable& matches, size_t from)
    : matches_(matches), from_(from), j_(from) {
  Bytes16 inf;
  Splat8(inf, kInf8);
  for (unsigned p = 0; p < kVectors; ++p) {
    backMin_[p] = in_[p] = inf;
    for (size_t r = 0; r < kRing; ++r) out_[r][p] = toSplit_[r][p] = inf;
  }
}

void StateRuns::Keep(const size_t* points, size_t count, Ring* rings,
                     int64_t* offsets) {
  points_ = points;
  count_ = count;
  rings_ = rings;
  offsets_ = offsets;
}

void StateRuns::RunTo(size_t to) {
  Bytes16 lit, mat, inf, keep;
  for (unsigned lane = 0; lane < 16; ++lane) {
    const bool opens = lane % kStates == 1;
    lit[lane] = static_cast<uint8_t>(1 + opens);
    mat[lane] = static_cast<uint8_t>(2 + opens);
  }
  Splat8(inf, kInf8);
  Splat8(keep, kRoom8 + kKeep8);
  const MatchTable& matches = matches_;
  Bytes16(*const out)[kVectors] = out_;
  Bytes16(*const toSplit)[kVectors] = toSplit_;
  Bytes16* const backMin = backMin_;
  Bytes16* const in = in_;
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
        for (unsigned p = 0; p < kVectors; ++p) backMin[p] = out[i % kRing][p];
        empty = false;
      } else {
        hi = i;
        for (unsigned p = 0; p < kVectors; ++p)
          Min8(backMin[p], out[i % kRing][p]);
      }
    }
    while (!empty && reach(lo) < j) {
      if (lo == hi) {
        empty = true;
        break;
      }
      if (lo == split) {
        for (unsigned p = 0; p < kVectors; ++p) {
          Bytes16 run = inf;
          for (size_t t = hi + 1; t-- > lo;) {
            Min8(run, out[t % kRing][p]);
            toSplit[t % kRing][p] = run;
          }
          backMin[p] = inf;
        }
        split = hi + 1;
      }
      ++lo;
    }
    Bytes16 v[kVectors];
    for (unsigned p = 0; p < kVectors; ++p) {
      if (j == from_) {
        // Run u = 2p + h starts in state u alone.
        // Run u = 2p + h starts in state u alone: lane 8h + u.
        v[p] = inf;
        v[p][2 * p] = 0;
        v[p][kStates + 2 * p + 1] = 0;
      } else {
        v[p] = in[p] + lit;
      }
      if (!empty) {
        Bytes16 best = backMin[p];
        if (lo < split) Min8(best, toSplit[lo % kRing][p]);
        Min8(v[p], best);
      }
    }
    if (count_ > 0 && *points_ == j) {
      for (unsigned u = 0; u < kStates; ++u) {
        const unsigned p = u / 2, h = u % 2;
        Ring& ring = rings_[u];
        Lanes none;
        Splat(none, kInf);
        for (Lanes& row : ring.pending) row = none;
        Widen(v[p], h, ring.pending[j % kRing]);
        for (size_t i = std::max(from_, j > kMaxMatch ? j - kMaxMatch : 0);
             i < j; ++i) {
          Lanes w;
          Widen(out[i % kRing][p], h, w);
          for (size_t t = std::max(j + 1, i + kMinMatch); t <= reach(i); ++t)
            MinInto(ring.pending[t % kRing], w);
        }
        offsets_[u] = offset_[u] << kStepBits;
      }
      rings_ += kStates;
      offsets_ += kStates;
      --count_;
      ++points_;
    }
    for (unsigned p = 0; p < kVectors; ++p) {
      Min8(v[p], inf);
      Rot8(in[p], v[p]);
      out[j % kRing][p] = in[p] + mat;
    }
    if ((j + 1) % kRebase8 == 0) {
      for (unsigned p = 0; p < kVectors; ++p) {
        // The cheapest state of each run, in byte 0 of its half.
        Bytes16 m = v[p];
        Min8(m, (Bytes16)((Words2)m >> 8));
        Min8(m, (Bytes16)((Words2)m >> 16));
        Min8(m, (Bytes16)((Words2)m >> 32));
        Words2 base;
        for (unsigned h = 0; h < 2; ++h) {
          const uint8_t low = m[8 * h];
          const uint8_t b = low > kRoom8 ? low - kRoom8 : 0;
          offset_[2 * p + h] += b;
          base[h] = 0x0101010101010101ull * b;
        }
        const Bytes16 shift = (Bytes16)base;
        auto rebase = [&](Bytes16& x) {
          const Bytes16 y = x - shift;
          x = ((x >= inf) | (y > keep)) ? inf : y;
        };
        rebase(in[p]);
        for (size_t i = j - std::min(j - from_, size_t{kMaxMatch - 1}); i <= j;
             ++i)
          rebase(out[i % kRing][p]);
        if (!empty) {
          rebase(backMin[p]);
          for (size_t t = lo; t < split; ++t) rebase(toSplit[t % kRing][p]);
        }
      }
    }
  }
  j_ = std::max(j_, to);
  lo_ = lo;
  split_ = split;
  hi_ = hi;
  empty_ = empty;
}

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

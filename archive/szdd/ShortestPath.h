// The shortest path over (position, items mod 8) that the optimal parse
// takes, in pieces: a piece runs from the costs as they stand at its first
// position to those at its end, so that pieces can be run again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "archive/szdd/MatchFinder.h"

namespace kld::szdd::detail {

// One 16-bit lane per state; see ShortestPath.cpp.
typedef int16_t Lanes __attribute__((vector_size(16)));

// Ring slots: more than the longest item, a power of two.
constexpr size_t kRing = 32;
// Costs are rebased after every position before a multiple of this.
constexpr size_t kRebaseEvery = 64;

// The best ways found so far into the positions ahead, at the start of a
// position (slot: position mod kRing): their costs and, once a run keeps
// steps, the length of the item each way ends with.
struct Ring {
  Lanes pending[kRing];
};

// The ring at position 0.
void StartRing(Ring& ring);

// Runs of the costs alone, Units of them at once over the same matches,
// each from costs of its own at a position that no match from before it
// reaches past (0, or a "cut"). Costs are kept relative: run u's are
// offset[u] higher than it holds them.
//
// The rings they hand out hold no steps (0). A way dearer than the
// cheapest state of its position by two bytes or more may be missing from
// them or hold another cost: such a way is on no shortest path, so the
// choices along the path that a run from such a ring makes are those of a
// run over the whole input. The costs are min-plus linear in the start:
// runs from each single state give those from any start (Compose).
template <unsigned Units>
class CostRuns {
 public:
  // starts[u]: the costs of run u at from, by state (kInfinity: none).
  CostRuns(const MatchTable& matches, size_t from, const Lanes* starts);

  // Where to hand out rings: at each of points (ascending, not before
  // from), rings[n * Units + u] and offsets[n * Units + u] for run u.
  void Keep(const size_t* points, size_t count, Ring* rings, int64_t* offsets);

  // Settles the positions up to to: the matches below to must be known.
  void RunTo(size_t to);

 private:
  const MatchTable& matches_;
  const size_t from_;
  Lanes starts_[Units];
  size_t j_;
  const size_t* points_ = nullptr;
  size_t count_ = 0;
  Ring* rings_ = nullptr;
  int64_t* offsets_ = nullptr;
  // Slot i % kRing: the cost of a match from i (by state after it), and
  // the minimum of those from i to split - 1; see ShortestPath.cpp.
  Lanes out_[kRing][Units], toSplit_[kRing][Units];
  Lanes backMin_[Units], in_[Units];
  int64_t offset_[Units] = {};
  size_t lo_ = 0, split_ = 0, hi_ = 0;
  bool empty_ = true;
};

// Lane value of an unreachable state.
constexpr int16_t kInfinity = 0x7000;

// The costs at position 0.
void StartCosts(Lanes& costs);

// The ring of a run from the costs start (state u: start[u]), from the
// rings and offsets of the 8 runs from each single state u at cost 0.
// Relative, as start is.
void Compose(const Lanes& start, const Ring* rings, const int64_t* offsets,
             Ring& out);

// Steps of a position: the length of the last item on the best way to
// each state (1 = a literal, 0 = no way), 5 bits a state in 5 bytes. A
// buffer for n positions takes kStepBytes * n + kStepSlack bytes.
constexpr size_t kStepBytes = 5;
constexpr size_t kStepSlack = 3;
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "steps are packed for little-endian targets");

inline unsigned StepOf(const uint8_t* steps, size_t position, unsigned state) {
  uint64_t x;
  std::memcpy(&x, steps + position * kStepBytes, sizeof x);
  return static_cast<unsigned>(x >> (5 * state)) & 31;
}

// The costs with steps, from keep on: position i's steps at i - keep. A way
// that came into the ring before from may end at a position up to 17 further on
// and its step is not known: keep must lie 18 or more positions behind from,
// unless from is 0.
void AdvanceSteps(Ring& ring, const MatchTable& matches, size_t from, size_t to,
                  size_t keep, uint8_t* steps);

// Settles the end position: its steps at steps (position 0 there);
// returns the cheapest state there.
unsigned Finish(Ring& ring, size_t size, uint8_t* steps);

}  // namespace kld::szdd::detail

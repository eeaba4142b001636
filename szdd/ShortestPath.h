// The shortest path over (position, items mod 8) that the optimal parse
// takes, in pieces: a piece runs from the costs as they stand at its first
// position to those at its end, so that pieces can be run again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "szdd/MatchFinder.h"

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

// A run of the costs alone from a position that no match from before it
// reaches past (0, or a "cut"), with the costs start there. Costs are kept
// relative to the cheapest state of a recent position.
//
// The rings it hands out hold no steps (0), and they may differ from those
// of a run that pushes its items forwards in ways far dearer than the
// cheapest (more than 80 bytes), which are kept or dropped at other times:
// no such way is on a shortest path, so the choices along the path that a
// run from such a ring makes are those of a run over the whole input.
class CostRun {
 public:
  CostRun(const MatchTable& matches, size_t from, const Lanes& start);

  // Where to hand out rings: rings[n] at points[n] (ascending, not before
  // from).
  void Keep(const size_t* points, size_t count, Ring* rings);

  // Settles the positions up to to: the matches below to must be known.
  void RunTo(size_t to);

 private:
  const MatchTable& matches_;
  const size_t from_;
  const Lanes start_;
  size_t j_;
  const size_t* points_ = nullptr;
  size_t count_ = 0;
  Ring* rings_ = nullptr;
  // Slot i % kRing: the cost of a match from i (by state after it), and
  // the minimum of those from i to split - 1; see ShortestPath.cpp.
  Lanes out_[kRing], toSplit_[kRing];
  Lanes backMin_, in_;
  size_t lo_ = 0, split_ = 0, hi_ = 0;
  bool empty_ = true;
};

// The 8 runs of the costs from each single state at cost 0, over the same
// matches, from a cut. The costs are min-plus linear in the start, so
// these give the run from any start there (Compose). In 8-bit lanes, two
// runs a vector; each run's costs are rebased every 32 positions to a
// little below its cheapest state, which keeps every cost that can matter
// below 240. Its rings are those of CostRun, each offset[u] cheaper than
// run u has it.
class StateRuns {
 public:
  typedef uint8_t Bytes16 __attribute__((vector_size(16)));

  StateRuns(const MatchTable& matches, size_t from);
  // At each of points (ascending, not before from): rings[n * 8 + u] and
  // offsets[n * 8 + u] for run u.
  void Keep(const size_t* points, size_t count, Ring* rings, int64_t* offsets);
  // Settles the positions up to to: the matches below to must be known.
  void RunTo(size_t to);

 private:
  static constexpr unsigned kVectors = 4;

  const MatchTable& matches_;
  const size_t from_;
  size_t j_;
  const size_t* points_ = nullptr;
  size_t count_ = 0;
  Ring* rings_ = nullptr;
  int64_t* offsets_ = nullptr;
  Bytes16 out_[kRing][kVectors], toSplit_[kRing][kVectors];
  Bytes16 backMin_[kVectors], in_[kVectors];
  int64_t offset_[8] = {};  // in bytes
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

// The costs with steps, from keep on: position i's steps at i - keep. A
// way that came into the ring before from may end up to 17 positions
// further on, with a step that is not known: keep lies 18 or more
// positions after from, unless from is 0.
void AdvanceSteps(Ring& ring, const MatchTable& matches, size_t from, size_t to,
                  size_t keep, uint8_t* steps);

// Settles the end position: its steps at steps (position 0 there);
// returns the cheapest state there.
unsigned Finish(Ring& ring, size_t size, uint8_t* steps);

}  // namespace kld::szdd::detail

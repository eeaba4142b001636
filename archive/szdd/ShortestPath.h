// The shortest path over (position, items mod 8) that the optimal parse
// takes, in pieces: a piece runs from the costs as they stand at its first
// position to those at its end, so that pieces can be run again.
#pragma once

#include <cstddef>
#include <cstdint>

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

// The costs alone from position 0 on, a piece at a time: rings[n] = the
// ring at the start of points[n] (ascending). Their steps are
// not known (0); a way dearer than the cheapest state of its position by
// two bytes or more may be missing or hold another cost: such a way is on
// no shortest path, so the choices along the path run from such a ring are
// those of a run over the whole input.
class CostRun {
 public:
  CostRun(const MatchTable& matches, const size_t* points, size_t count,
          Ring* rings);

  // Settles the positions up to to: the matches below to must be known.
  void RunTo(size_t to);

 private:
  const MatchTable& matches_;
  const size_t* points_;
  size_t count_;
  Ring* rings_;
  size_t j_ = 0;
  // Slot i % kRing: the cost of a match from i (by state after it), and
  // the minimum of those from i to split - 1; see ShortestPath.cpp.
  Lanes out_[kRing], toSplit_[kRing];
  Lanes backMin_, in_;
  size_t lo_ = 0, split_ = 0, hi_ = 0;
  bool empty_ = true;
};

// The same, keeping steps from keep on: steps[(i - keep) * 8 + k] is the
// length of the last item on the best way to state k at position i
// (1 = a literal). A way that came into the ring before from may end at
// a position up to 17 further on and its step is not known: keep must lie
// 18 or more positions behind from, unless from is 0.
void AdvanceSteps(Ring& ring, const MatchTable& matches, size_t from, size_t to,
                  size_t keep, uint8_t* steps);

// Settles the end position: its 8 steps into steps; returns the cheapest
// state there.
unsigned Finish(Ring& ring, size_t size, uint8_t* steps);

}  // namespace kld::szdd::detail

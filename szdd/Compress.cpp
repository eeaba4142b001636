// Optimal parse in bounded memory, shared among jobs. Four passes:
//
// 1. The longest match at every position (MatchTable, 2 bytes and a bit a
//    position), in pieces, a job each: a match depends only on the window
//    in front of its position.
// 2. The shortest path forwards by costs alone, keeping only the costs (a
//    Ring) shortly before every block of 64K positions. On one job, one
//    run; on several, runs between cuts (RunCostsAtOnce).
// 3. Backwards: each block is run again from its ring, keeping its steps
//    (5 bytes a position), and the path is traced back through it; the
//    item starts take the match bits of the block. Blocks ahead are run
//    while the trace walks through the ones before.
// 4. Forwards: the items, with the distances from the match table, by
//    blocks on all jobs.
//
// Every run again makes the same choices along the path as one run over
// the whole input, so the output does not depend on the jobs.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

#include "szdd/MatchFinder.h"
#include "szdd/ShortestPath.h"
#include "szdd/Szdd.h"
#include "szdd/Window.h"

namespace kld::szdd {

namespace {

using detail::kMaxMatch;
using detail::kMinMatch;
using detail::Lanes;
using detail::MatchFinder;
using detail::MatchTable;
using detail::Ring;

constexpr unsigned kStates = 8;
// Positions per block: a ring is kept at each block start, and the steps
// of a block are held while the trace walks through it.
constexpr size_t kBlock = size_t{1} << 16;
// Rings are kept this far in front of their block: the steps of the ways
// that come into a block from before it are found by the run again.
constexpr size_t kLead = 32;
// Blocks per piece of passes 1 and 2, at most: jobs that finish early take
// more pieces.
constexpr size_t kPieceBlocks = 4;
// Blocks run again at once in pass 3, at most.
constexpr unsigned kBlocksAhead = 12;
// Running the costs from every state at once takes about three times the
// work of one run: worth it from this many jobs on.
constexpr unsigned kAtOnceFrom = 4;
constexpr unsigned kMaxJobs = 64;
// Each job holds about 1 MB: small inputs get fewer.
constexpr size_t kBlocksPerJob = 4;

// Calls work(item, job) for every item in [0, items), spread over up to
// jobs jobs (job: the index of the one doing it, for its scratch).
template <typename Work>
void ForEach(JobRunner* runner, unsigned jobs, size_t items, const Work& work) {
  jobs = static_cast<unsigned>(std::min<size_t>(jobs, items));
  if (runner == nullptr || jobs <= 1) {
    for (size_t i = 0; i < items; ++i) work(i, 0u);
    return;
  }
  std::atomic<size_t> next{0};
  runner->Run(jobs, [&](unsigned job) {
    for (size_t i; (i = next.fetch_add(1)) < items;) work(i, job);
  });
}

inline void Splat(Lanes& out, int16_t v) {
  out = Lanes{v, v, v, v, v, v, v, v};
}

inline void MinInto(Lanes& a, const Lanes& b) { a = b < a ? b : a; }

// Pass 2 on several jobs. The input is cut where no match from before
// reaches past ("cuts", the first in each piece); from each cut, a job
// runs the costs from every single state at once, up to the next cut.
// Then, in order, the costs at each cut (from the runs before it) turn
// those runs into the rings of the whole-input run. Long stretches
// without a cut are run once, in that order, from their true start.
template <typename Start, typename End>
void RunCostsAtOnce(const MatchTable& table, size_t size, size_t pieces,
                    const Start& pieceStart, const End& pieceEnd,
                    const std::vector<size_t>& points, Ring* rings,
                    JobRunner* runner, unsigned width) {
  constexpr size_t kNone = ~size_t{0};
  std::vector<size_t> cuts(pieces);
  ForEach(runner, width, pieces, [&](size_t m, unsigned) {
    const size_t from = pieceStart(m), to = pieceEnd(m);
    size_t reach = 0;
    for (size_t i = from - std::min(from, size_t{kMaxMatch}); i < from; ++i)
      reach = std::max<size_t>(reach, i + table.Length(i));
    size_t c = from;
    while (c < to && reach > c) {
      reach = std::max<size_t>(reach, c + table.Length(c));
      ++c;
    }
    cuts[m] = c < to ? c : kNone;
  });

  // Stretches from cut to cut; each keeps the rings of the block points in
  // it and, but the last, the ring at its end.
  struct Stretch {
    size_t from, to;
    size_t firstPoint, points;  // into points
    bool atOnce;
    std::vector<Ring> rings;       // per point, then the end; by start state
    std::vector<int64_t> offsets;  // likewise
  };
  std::vector<Stretch> stretches;
  const size_t longest = 16 * (pieceEnd(0) - pieceStart(0));
  for (size_t m = 0; m < pieces; ++m) {
    if (cuts[m] == kNone) continue;
    if (!stretches.empty()) stretches.back().to = cuts[m];
    stretches.push_back({cuts[m], size, 0, 0, false, {}, {}});
  }
  size_t n = 0;
  for (Stretch& s : stretches) {
    while (n < points.size() && points[n] < s.from) ++n;
    s.firstPoint = n;
    while (n < points.size() && points[n] < s.to) ++n;
    s.points = n - s.firstPoint;
    s.atOnce = s.to - s.from <= longest;
    if (s.atOnce) {
      const size_t kept = (s.points + 1) * kStates;
      s.rings.resize(kept);
      s.offsets.resize(kept);
    }
  }

  ForEach(runner, width, stretches.size(), [&](size_t k, unsigned) {
    Stretch& s = stretches[k];
    if (!s.atOnce) return;
    // The block points, then the end.
    detail::StateRuns run(table, s.from);
    run.Keep(points.data() + s.firstPoint, s.points, s.rings.data(),
             s.offsets.data());
    run.RunTo(s.to);
    if (s.to < size) {
      const size_t at = s.to;
      run.Keep(&at, 1, s.rings.data() + s.points * kStates,
               s.offsets.data() + s.points * kStates);
      run.RunTo(s.to + 1);
    }
  });

  Lanes costs;
  detail::StartCosts(costs);
  for (Stretch& s : stretches) {
    Ring end;
    if (s.atOnce) {
      for (size_t p = 0; p < s.points; ++p)
        detail::Compose(costs, &s.rings[p * kStates], &s.offsets[p * kStates],
                        rings[s.firstPoint + p]);
      if (s.to < size)
        detail::Compose(costs, &s.rings[s.points * kStates],
                        &s.offsets[s.points * kStates], end);
    } else {
      detail::CostRun run(table, s.from, costs);
      run.Keep(points.data() + s.firstPoint, s.points, rings + s.firstPoint);
      run.RunTo(s.to);
      if (s.to < size) {
        const size_t at = s.to;
        run.Keep(&at, 1, &end);
        run.RunTo(s.to + 1);
      }
    }
    if (s.to < size) {
      Lanes inf;
      Splat(inf, detail::kInfinity);
      costs = end.pending[s.to % detail::kRing];
      MinInto(costs, inf);
    }
  }
}

}  // namespace

bool CompressTo(const uint8_t* data, size_t size, uint8_t lastNameChar,
                const Sink& sink, JobRunner* runner) {
  uint8_t out[kHeaderSize];
  Header header;
  header.lastNameChar = lastNameChar;
  header.declaredLength = static_cast<uint32_t>(size);
  WriteHeader(header, out);
  if (size == 0) return sink(out, kHeaderSize);

  const size_t blocks = (size + kBlock - 1) / kBlock;
  const unsigned width =
      runner == nullptr ? 1u
                        : static_cast<unsigned>(std::max<size_t>(
                              1, std::min<size_t>({runner->Width(), kMaxJobs,
                                                   blocks / kBlocksPerJob})));
  const size_t pieceBlocks =
      std::max<size_t>(1, std::min(kPieceBlocks, blocks / (2 * width)));
  const size_t pieces = (blocks + pieceBlocks - 1) / pieceBlocks;
  auto blockStart = [](size_t q) { return q * kBlock; };
  auto blockEnd = [size](size_t q) { return std::min(size, (q + 1) * kBlock); };
  auto pieceStart = [&](size_t m) { return blockStart(m * pieceBlocks); };
  auto pieceEnd = [&](size_t m) {
    return blockEnd(std::min(blocks, (m + 1) * pieceBlocks) - 1);
  };

  // 1. Matches.
  MatchTable table(size);
  {
    const unsigned jobs =
        static_cast<unsigned>(std::min<size_t>(width, pieces));
    std::vector<MatchFinder> finders(jobs);
    ForEach(runner, jobs, pieces, [&](size_t m, unsigned job) {
      finders[job].Find(data, size, pieceStart(m), pieceEnd(m), table);
    });
  }

  // 2. The costs, forwards: rings[q] at kLead positions before block q.
  std::vector<Ring> rings(blocks);
  detail::StartRing(rings[0]);
  {
    std::vector<size_t> points;
    for (size_t q = 1; q < blocks; ++q) points.push_back(blockStart(q) - kLead);
    if (width < kAtOnceFrom || pieces == 1) {
      Lanes start;
      detail::StartCosts(start);
      detail::CostRun run(table, 0, start);
      run.Keep(points.data(), points.size(), rings.data() + 1);
      run.RunTo(size);
    } else {
      RunCostsAtOnce(table, size, pieces, pieceStart, pieceEnd, points,
                     rings.data() + 1, runner, width);
    }
  }

  // 3. Backwards, a batch of blocks at a time: batch b + 1 is run again
  // while the trace walks through batch b.
  const unsigned ahead = static_cast<unsigned>(std::min<size_t>(
      blocks, width == 1 ? 1u : std::min(width - 1, kBlocksAhead)));
  const size_t slotBytes =
      (std::min(kBlock, size) + 1) * detail::kStepBytes + detail::kStepSlack;
  std::vector<uint8_t> steps[2] = {std::vector<uint8_t>(ahead * slotBytes),
                                   std::vector<uint8_t>(ahead * slotBytes)};
  size_t at = size;
  unsigned state = 0;
  const size_t batches = (blocks + ahead - 1) / ahead;
  // Batch b holds the blocks last - b * ahead down to the ahead-th one
  // before; slot s of its buffer holds the s-th of them.
  auto batchBlock = [&](size_t b, size_t s) {
    return blocks - 1 - (b * ahead + s);
  };
  auto batchSize = [&](size_t b) {
    return std::min<size_t>(ahead, blocks - b * ahead);
  };
  for (size_t b = 0; b <= batches; ++b) {
    const bool trace = b > 0;
    const size_t rerun = b < batches ? batchSize(b) : 0;
    ForEach(runner, width, (trace ? 1 : 0) + rerun, [&](size_t item, unsigned) {
      if (trace && item == 0) {
        const size_t t = b - 1;
        const uint8_t* buffer = steps[t % 2].data();
        for (size_t s = 0; s < batchSize(t); ++s) {
          const size_t q = batchBlock(t, s);
          const uint8_t* rows = buffer + s * slotBytes;
          const size_t first = blockStart(q);
          // The block's lengths are no longer needed: its bits take the
          // item starts, the one the trace stands on first.
          table.ClearBits(first, blockEnd(q));
          if (at < size) table.SetBit(at);
          while (at > 0 && at >= first) {
            at -= detail::StepOf(rows, at - first, state);
            if (at >= first) table.SetBit(at);
            state = (state + kStates - 1) % kStates;
          }
        }
        return;
      }
      const size_t s = item - (trace ? 1 : 0);
      const size_t q = batchBlock(b, s);
      uint8_t* rows = steps[b % 2].data() + s * slotBytes;
      Ring ring = rings[q];
      const size_t first = blockStart(q);
      detail::AdvanceSteps(ring, table, q == 0 ? 0 : first - kLead, blockEnd(q),
                           first, rows);
      if (q + 1 == blocks) {
        state = detail::Finish(
            ring, size,
            rows + (blockEnd(q) - blockStart(q)) * detail::kStepBytes);
      }
    });
  }

  // 4. The items, forwards. The groups of 8 items that start in a block
  // are written by one job into the output of a round of blocks; a round
  // goes to the sink once all its jobs are done.
  if (!sink(out, kHeaderSize)) return false;
  auto firstStart = [&](size_t q) {
    return q == 0 ? 0 : table.NextBit(blockStart(q) - 1, size);
  };
  auto itemBytes = [](size_t from, size_t next) -> size_t {
    return next - from == 1 ? 1 : 2;
  };
  // items[q], bytes[q]: the items that start before block q, their bytes.
  std::vector<size_t> items(blocks + 1), bytes(blocks + 1);
  ForEach(runner, width, blocks, [&](size_t q, unsigned) {
    size_t n = 0, y = 0;
    for (size_t i = firstStart(q), end = blockEnd(q); i < end;) {
      const size_t next = table.NextBit(i, size);
      y += itemBytes(i, next);
      ++n;
      i = next;
    }
    items[q + 1] = n;
    bytes[q + 1] = y;
  });
  for (size_t q = 0; q < blocks; ++q) {
    items[q + 1] += items[q];
    bytes[q + 1] += bytes[q];
  }
  // The first group that starts in block q or later: where its first item
  // is, and where its flag byte goes in the output.
  std::vector<size_t> groupAt(blocks + 1), groupOut(blocks + 1);
  for (size_t q = 0; q <= blocks; ++q) {
    const size_t group = (items[q] + 7) / 8;
    size_t at = q < blocks ? firstStart(q) : size, y = bytes[q];
    for (size_t k = items[q]; k < group * 8 && at < size; ++k) {
      const size_t next = table.NextBit(at, size);
      y += itemBytes(at, next);
      at = next;
    }
    groupAt[q] = at;
    groupOut[q] = kHeaderSize + group + y;
  }
  const size_t perRound = std::max<size_t>(1, 2 * width);
  std::vector<uint8_t> round;
  for (size_t q0 = 0; q0 < blocks; q0 += perRound) {
    const size_t q1 = std::min(blocks, q0 + perRound);
    round.resize(groupOut[q1] - groupOut[q0]);
    uint8_t* const base = round.data() - groupOut[q0];
    ForEach(runner, width, q1 - q0, [&](size_t k, unsigned) {
      const size_t q = q0 + k;
      uint8_t* o = base + groupOut[q];
      size_t i = groupAt[q];
      // Up to the first group of the blocks behind.
      for (size_t left = (items[q + 1] + 7) / 8 - (items[q] + 7) / 8; left > 0;
           --left) {
        uint8_t* const flags = o++;
        unsigned bits = 0;
        for (unsigned bit = 0; bit < 8 && i < size; ++bit) {
          const size_t next = table.NextBit(i, size);
          if (next - i == 1) {
            bits |= 1u << bit;
            *o++ = data[i];
          } else {
            const size_t pos = (detail::kStartPos + i - table.Distance(i)) &
                               detail::kWindowMask;
            *o++ = static_cast<uint8_t>(pos);
            *o++ = static_cast<uint8_t>(((pos >> 4) & 0xF0) | (next - i - 3));
          }
          i = next;
        }
        *flags = static_cast<uint8_t>(bits);
      }
    });
    if (!round.empty() && !sink(round.data(), round.size())) return false;
  }
  return true;
}

std::vector<uint8_t> Compress(const uint8_t* data, size_t size,
                              uint8_t lastNameChar, JobRunner* runner) {
  std::vector<uint8_t> out;
  out.reserve(kHeaderSize + size + size / 8 + 1);
  CompressTo(
      data, size, lastNameChar,
      [&out](const uint8_t* bytes, size_t n) {
        out.insert(out.end(), bytes, bytes + n);
        return true;
      },
      runner);
  return out;
}

}  // namespace kld::szdd

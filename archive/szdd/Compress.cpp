// Optimal parse in bounded memory, shared among jobs. Four passes:
//
// 1. The longest match at every position (MatchTable, 2 bytes and a bit a
//    position), in pieces, a job each: a match depends only on the window
//    in front of its position.
// 2. The shortest path forwards by costs alone, keeping only the costs (a
//    Ring) shortly before every block of 64K positions. One job runs it,
//    piece by piece behind the others' match search.
// 3. Backwards: each block is run again from its ring, keeping its 8 steps
//    a position, and the path is traced back through it; the item starts
//    go into a bitmap. Blocks ahead are run while the trace walks through
//    the ones before.
// 4. Forwards: the items, with the distances from the match table.
//
// Every run again makes the same choices along the path as one run over
// the whole input, so the output does not depend on the jobs.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

#include "archive/szdd/MatchFinder.h"
#include "archive/szdd/ShortestPath.h"
#include "archive/szdd/Szdd.h"
#include "archive/szdd/Window.h"

namespace kld::szdd {

const uint8_t kSignature[8] = {'S', 'Z', 'D', 'D', 0x88, 0xF0, 0x27, 0x33};

namespace {

using detail::kMaxMatch;
using detail::kMinMatch;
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
// Blocks per piece of the match search, at most: small pieces let the cost
// run start early and rarely wait.
constexpr size_t kPieceBlocks = 4;
// Blocks run again at once in pass 3, at most.
constexpr unsigned kBlocksAhead = 16;
constexpr unsigned kMaxJobs = 64;
// Output handed to the sink at a time.
constexpr size_t kOutChunk = size_t{1} << 16;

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

class Bitmap {
 public:
  explicit Bitmap(size_t bits) : words_((bits + 64) / 64, 0) {}
  void Set(size_t i) { words_[i >> 6] |= uint64_t{1} << (i & 63); }
  // The first set bit after i, or limit.
  size_t Next(size_t i, size_t limit) const {
    ++i;
    size_t w = i >> 6;
    uint64_t bits = words_[w] & (~uint64_t{0} << (i & 63));
    while (bits == 0) {
      if (++w >= words_.size()) return limit;
      bits = words_[w];
    }
    return std::min(limit,
                    (w << 6) + static_cast<size_t>(__builtin_ctzll(bits)));
  }

 private:
  std::vector<uint64_t> words_;
};

inline void Pause() {
#if defined(__i386__) || defined(__x86_64__)
  __builtin_ia32_pause();
#endif
}

}  // namespace

bool CompressTo(const uint8_t* data, size_t size, uint8_t lastNameChar,
                const Sink& sink, JobRunner* runner) {
  std::vector<uint8_t> buffer(kOutChunk + 2 * kHeaderSize);
  uint8_t* const out = buffer.data();
  std::memcpy(out, kSignature, sizeof kSignature);
  out[8] = 'A';
  out[9] = lastNameChar;
  const uint32_t length = static_cast<uint32_t>(size);
  for (unsigned b = 0; b < 4; ++b)
    out[detail::kLengthOffset + b] = static_cast<uint8_t>(length >> (8 * b));
  if (size == 0) return sink(out, kHeaderSize);

  const unsigned width =
      runner ? std::max(1u, std::min(runner->Width(), kMaxJobs)) : 1u;
  const size_t blocks = (size + kBlock - 1) / kBlock;
  const size_t pieceBlocks =
      std::max<size_t>(1, std::min(kPieceBlocks, blocks / (2 * width)));
  const size_t pieces = (blocks + pieceBlocks - 1) / pieceBlocks;
  auto blockStart = [](size_t q) { return q * kBlock; };
  auto blockEnd = [size](size_t q) { return std::min(size, (q + 1) * kBlock); };
  auto pieceStart = [&](size_t m) { return blockStart(m * pieceBlocks); };
  auto pieceEnd = [&](size_t m) {
    return blockEnd(std::min(blocks, (m + 1) * pieceBlocks) - 1);
  };

  // 1 and 2. Job 0 runs the costs; where the piece it needs next is not
  // taken yet, it searches it itself, so that it waits only for a piece
  // another job is searching.
  MatchTable table(size);
  std::vector<Ring> rings(blocks);
  detail::StartRing(rings[0]);
  {
    std::vector<size_t> points;
    for (size_t q = 1; q < blocks; ++q) points.push_back(blockStart(q) - kLead);
    detail::CostRun costs(table, points.data(), points.size(),
                          rings.data() + 1);
    const unsigned jobs =
        static_cast<unsigned>(std::min<size_t>(width, pieces));
    std::vector<MatchFinder> finders(jobs);
    std::atomic<size_t> taken{0};
    std::unique_ptr<std::atomic<bool>[]> found(new std::atomic<bool>[pieces]());
    auto search = [&](unsigned job) {
      const size_t m = taken.fetch_add(1);
      if (m >= pieces) return false;
      finders[job].Find(data, size, pieceStart(m), pieceEnd(m), table);
      found[m].store(true, std::memory_order_release);
      return true;
    };
    auto job = [&](unsigned index) {
      if (index > 0) {
        while (search(index)) {
        }
        return;
      }
      for (size_t m = 0; m < pieces; ++m) {
        while (!found[m].load(std::memory_order_acquire)) {
          if (taken.load() <= m)
            search(0);
          else
            Pause();
        }
        costs.RunTo(pieceEnd(m));
      }
    };
    if (runner != nullptr && jobs > 1)
      runner->Run(jobs, job);
    else
      job(0);
  }

  // 3. Backwards, a batch of blocks at a time: batch b + 1 is run again
  // while the trace walks through batch b.
  const unsigned ahead = width == 1 ? 1u : std::min(width - 1, kBlocksAhead);
  const size_t rowsPerBlock = std::min(kBlock, size) + 1;
  std::vector<uint8_t> steps[2] = {
      std::vector<uint8_t>(ahead * rowsPerBlock * kStates),
      std::vector<uint8_t>(ahead * rowsPerBlock * kStates)};
  Bitmap starts(size);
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
          const uint8_t* rows = buffer + s * rowsPerBlock * kStates;
          const size_t first = blockStart(q);
          while (at > 0 && at >= first) {
            at -= rows[(at - first) * kStates + state];
            starts.Set(at);
            state = (state + kStates - 1) % kStates;
          }
        }
        return;
      }
      const size_t s = item - (trace ? 1 : 0);
      const size_t q = batchBlock(b, s);
      uint8_t* rows = steps[b % 2].data() + s * rowsPerBlock * kStates;
      Ring ring = rings[q];
      const size_t first = blockStart(q);
      detail::AdvanceSteps(ring, table, q == 0 ? 0 : first - kLead, blockEnd(q),
                           first, rows);
      if (q + 1 == blocks) {
        state = detail::Finish(ring, size,
                               rows + (blockEnd(q) - blockStart(q)) * kStates);
      }
    });
  }

  // 4. The items, forwards, a group of 8 at a time.
  size_t n = kHeaderSize;
  for (size_t i = 0; i < size;) {
    if (n >= kOutChunk) {
      if (!sink(out, n)) return false;
      n = 0;
    }
    const size_t flagAt = n++;
    unsigned flags = 0;
    for (unsigned bit = 0; bit < 8 && i < size; ++bit) {
      const size_t next = starts.Next(i, size);
      if (next - i == 1) {
        flags |= 1u << bit;
        out[n++] = data[i];
      } else {
        const size_t pos =
            (detail::kStartPos + i - table.Distance(i)) & detail::kWindowMask;
        out[n++] = static_cast<uint8_t>(pos);
        out[n++] = static_cast<uint8_t>(((pos >> 4) & 0xF0) | (next - i - 3));
      }
      i = next;
    }
    out[flagAt] = static_cast<uint8_t>(flags);
  }
  return sink(out, n);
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

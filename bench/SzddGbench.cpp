// Google Benchmark view of the SZDD codec: encode and decode of a corpus in
// memory, and libmspack's decoder on the same data; beside them the other
// passes a setup run makes over a setup file's bytes: the count of what each
// entry delivers and the AppCheck digest. The corpus is the list file named
// by KLD_BENCH_CORPUS (one path a line), as scripts/bench writes it.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "archive/AppCheck.h"
#include "bench/MemorySystem.h"
#include "szdd/Szdd.h"

namespace kld::bench {
namespace {

using Bytes = std::vector<uint8_t>;

struct Corpus {
  std::vector<Bytes> plain, packed;
  size_t bytes = 0;
  Bytes joined;  // every plain file, one after another
};

const Corpus& TheCorpus() {
  static const Corpus corpus = [] {
    Corpus c;
    const char* list = std::getenv("KLD_BENCH_CORPUS");
    std::ifstream names(list ? list : "");
    for (std::string line; std::getline(names, line);) {
      std::ifstream f(line, std::ios::binary);
      Bytes data((std::istreambuf_iterator<char>(f)), {});
      c.bytes += data.size();
      c.packed.push_back(szdd::Compress(data.data(), data.size()));
      c.joined.insert(c.joined.end(), data.begin(), data.end());
      c.plain.push_back(std::move(data));
    }
    return c;
  }();
  return corpus;
}

// SkipWithError only marks the run and does not leave the benchmark function, so callers must
// return at once on false.
bool Ready(benchmark::State& state, const Corpus& c) {
  if (c.plain.empty()) {
    state.SkipWithError("set KLD_BENCH_CORPUS to a list of files");
    return false;
  }
  return true;
}

void BM_Compress(benchmark::State& state) {
  const Corpus& c = TheCorpus();
  if (!Ready(state, c)) return;
  for (auto _ : state)
    for (const Bytes& p : c.plain)
      benchmark::DoNotOptimize(szdd::Compress(p.data(), p.size()));
  // Throughput counts plain bytes, also when decoding, so the speeds can be compared: 10
  // iterations over a 3 MB corpus count as 30 MB.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.bytes));
}

void BM_Expand(benchmark::State& state) {
  const Corpus& c = TheCorpus();
  if (!Ready(state, c)) return;
  Bytes out;
  for (auto _ : state)
    for (const Bytes& p : c.packed) {
      szdd::Expand(p.data(), p.size(), out);
      benchmark::DoNotOptimize(out.data());
    }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.bytes));
}

void BM_LibmspackExpand(benchmark::State& state) {
  const Corpus& c = TheCorpus();
  if (!Ready(state, c)) return;
  // One decompressor serves all iterations; creating and destroying it stays outside the timed
  // loop.
  msszdd_decompressor* d = mspack_create_szdd_decompressor(MemorySystem());
  Bytes out;
  for (auto _ : state)
    for (const Bytes& p : c.packed) {
      MemoryFile in{p.data(), p.size(), 0, nullptr};
      // Write only appends, so the previous file's output must go first. The capacity stays, which
      // spares later files the regrowth.
      out.clear();
      MemoryFile sink{nullptr, 0, 0, &out};
      d->decompress(d, AsName(in), AsName(sink));
      benchmark::DoNotOptimize(out.data());
    }
  mspack_destroy_szdd_decompressor(d);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.bytes));
}

// What the archive walk asks of every entry.
void BM_CountStream(benchmark::State& state) {
  const Corpus& c = TheCorpus();
  if (!Ready(state, c)) return;
  for (auto _ : state)
    for (const Bytes& p : c.packed)
      benchmark::DoNotOptimize(szdd::CountStream(p.data(), p.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.bytes));
}

// The digest of a setup file's size in memory (its speed does not depend
// on the bytes).
void BM_AppCheckId(benchmark::State& state) {
  const Corpus& c = TheCorpus();
  if (!Ready(state, c)) return;
  for (auto _ : state)
    benchmark::DoNotOptimize(archive::AppCheckIdOfBytes(
        c.joined.data(), c.joined.size(), archive::kAppCheckKey));
  state.SetBytesProcessed(
      static_cast<int64_t>(state.iterations() * c.joined.size()));
}

BENCHMARK(BM_Compress)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Expand)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibmspackExpand)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountStream)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AppCheckId)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kld::bench

BENCHMARK_MAIN();

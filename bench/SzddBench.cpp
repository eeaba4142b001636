// Prints, per corpus, our SZDD encoder against mscompress and the exact
// optimum, and our decoder against libmspack's.
//
//   szdd_bench [--reps N] NAME=LISTFILE ...
//
// LISTFILE names one input file per line. Speeds are MB (10^6 bytes) of
// uncompressed data per second; ours and libmspack's are the best of N
// passes over the corpus in memory, mscompress's is the wall time of one
// run per file (a process each, reading and writing files).
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/MemorySystem.h"
#include "bench/ReferenceOptimum.h"
#include "szdd/Szdd.h"

// Passed to posix_spawnp, so the child runs with this process's environment.
extern char** environ;

namespace kld::bench {
namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

struct Input {
  std::string path;
  Bytes data;
};

// Totals for one corpus: the sizes are bytes summed over its files, the doubles are MB/s. A single
// failed mscompress run clears mscompressOk for the whole row, and Print then marks that size.
struct Row {
  std::string name;
  size_t files = 0, input = 0, ours = 0, mscompress = 0, optimum = 0;
  double oursEncode = 0, mscompressEncode = 0, oursDecode = 0, mspackDecode = 0;
  bool mscompressOk = true;
};

// A file that cannot be opened comes back as empty bytes, not as an error. Measure relies on this
// to notice that mscompress left no output.
Bytes ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(f)), {});
}

double Seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// Keeps the shortest pass, as interruptions by other work can only lengthen one. It needs reps of
// at least 1, which main ensures; otherwise the starting value 1e30 would be returned.
template <typename F>
double Best(int reps, F&& pass) {
  double best = 1e30;
  for (int r = 0; r < reps; ++r) {
    const auto t0 = Clock::now();
    pass();
    best = std::min(best, Seconds(t0, Clock::now()));
  }
  return best;
}

// Returns true only if the child started, exited normally and gave status 0; death by a signal
// counts as failure.
bool RunMscompress(const std::string& dir, const std::string& file) {
  const std::string tool = "mscompress";
  std::vector<char*> argv = {const_cast<char*>(tool.c_str()),
                             const_cast<char*>(file.c_str()), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The directory changes in the child alone, so relative paths used by this process keep their
  // meaning.
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  pid_t pid = 0;
  const int err =
      posix_spawnp(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) return false;
  int status = 0;
  // Waiting here makes the caller's timing cover the whole run and ensures the child has finished
  // before its output is read.
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Packs each input once, untimed, and proves that it expands back to the same bytes before any
// speed is taken. Those packed streams then feed both decoders, so they work on identical data. A
// mismatch ends the program, since figures from a broken codec would mean nothing.
Row Measure(const std::string& name, const std::vector<Input>& inputs,
            int reps) {
  Row row;
  row.name = name;
  row.files = inputs.size();
  std::vector<Bytes> packed(inputs.size());
  for (size_t i = 0; i < inputs.size(); ++i) {
    row.input += inputs[i].data.size();
    packed[i] = szdd::Compress(inputs[i].data.data(), inputs[i].data.size());
    row.ours += packed[i].size();
    row.optimum +=
        ReferenceOptimumSize(inputs[i].data.data(), inputs[i].data.size());
    Bytes back;
    if (szdd::Expand(packed[i].data(), packed[i].size(), back) !=
            szdd::ExpandStatus::kOk ||
        back != inputs[i].data) {
      std::fprintf(stderr, "round trip failed: %s\n", inputs[i].path.c_str());
      std::exit(1);
    }
  }
  const double mb = static_cast<double>(row.input) / 1e6;

  row.oursEncode =
      mb / Best(reps, [&] {
        for (const auto& in : inputs) {
          // The volatile store uses the result, so the compiler cannot drop the encoding as dead
          // work.
          volatile size_t n =
              szdd::Compress(in.data.data(), in.data.size()).size();
          (void)n;
        }
      });
  Bytes out;
  row.oursDecode = mb / Best(reps, [&] {
                     for (const auto& p : packed)
                       szdd::Expand(p.data(), p.size(), out);
                   });

  msszdd_decompressor* d = mspack_create_szdd_decompressor(MemorySystem());
  // One sink per file, reserved at full size before the clock starts. Clearing a vector keeps its
  // capacity, so correct output is appended without reallocating during the timed passes.
  std::vector<Bytes> sinks(packed.size());
  for (size_t i = 0; i < packed.size(); ++i)
    sinks[i].reserve(inputs[i].data.size());
  row.mspackDecode =
      mb / Best(reps, [&] {
        for (size_t i = 0; i < packed.size(); ++i) {
          // Built anew for each file and pass; both structs live on the stack until decompress
          // returns, as the decoder holds only their addresses.
          MemoryFile in{packed[i].data(), packed[i].size(), 0, nullptr};
          sinks[i].clear();
          MemoryFile sink{nullptr, 0, 0, &sinks[i]};
          if (d->decompress(d, AsName(in), AsName(sink)) != MSPACK_ERR_OK ||
              sinks[i] != inputs[i].data) {
            std::fprintf(stderr, "libmspack disagrees: %s\n",
                         inputs[i].path.c_str());
            std::exit(1);
          }
        }
      });
  mspack_destroy_szdd_decompressor(d);

  // mscompress on copies in a scratch folder.
  char pattern[] = "/tmp/kld_szdd_bench_XXXXXX";
  const std::string dir = mkdtemp(pattern);
  double total = 0;
  for (size_t i = 0; i < inputs.size(); ++i) {
    // Numbered names keep inputs with equal base names from different folders apart in the scratch
    // folder.
    const std::string file = "f" + std::to_string(i);
    {
      // The inner scope closes the stream, so the copy is flushed to disk before mscompress opens
      // it.
      std::ofstream f(dir + "/" + file, std::ios::binary);
      f.write(reinterpret_cast<const char*>(inputs[i].data.data()),
              static_cast<std::streamsize>(inputs[i].data.size()));
    }
    const auto t0 = Clock::now();
    const bool ok = RunMscompress(dir, file);
    total += Seconds(t0, Clock::now());
    // The output is looked for under the input's name plus an underscore: f0 gives f0_. Reading it
    // falls outside the timed span.
    const Bytes theirs = ReadFile(dir + "/" + file + "_");
    if (!ok || theirs.empty()) row.mscompressOk = false;
    row.mscompress += theirs.size();
  }
  std::filesystem::remove_all(dir);
  // The total holds only the time spent in the child runs, not the copying. A corpus of 20 MB that
  // took 4 seconds in all gives 5 MB/s.
  row.mscompressEncode = total > 0 ? mb / total : 0;
  return row;
}

void Print(const std::vector<Row>& rows) {
  std::printf(
      "| corpus | files | input bytes | ours | mscompress | exact optimum "
      "| ours - optimum | ours vs mscompress |\n"
      "|---|---:|---:|---:|---:|---:|---:|---:|\n");
  // The sizes are unsigned, so the difference is taken on signed values to keep it from wrapping.
  // In the last column a negative figure means ours is smaller: 950 against 1000 bytes prints
  // -5.00%.
  for (const Row& r : rows)
    std::printf(
        "| %s | %zu | %zu | %zu | %zu%s | %zu | %lld | %+.2f%% |\n",
        r.name.c_str(), r.files, r.input, r.ours, r.mscompress,
        r.mscompressOk ? "" : " (failed)", r.optimum,
        static_cast<long long>(r.ours) - static_cast<long long>(r.optimum),
        100.0 * (static_cast<double>(r.ours) / r.mscompress - 1));
  std::printf(
      "\n| corpus | encode ours MB/s | encode mscompress MB/s | x "
      "| decode ours MB/s | decode libmspack MB/s | x |\n"
      "|---|---:|---:|---:|---:|---:|---:|\n");
  for (const Row& r : rows)
    std::printf("| %s | %.1f | %.2f | %.1f | %.0f | %.0f | %.1f |\n",
                r.name.c_str(), r.oursEncode, r.mscompressEncode,
                r.oursEncode / r.mscompressEncode, r.oursDecode, r.mspackDecode,
                r.oursDecode / r.mspackDecode);
}

}  // namespace
}  // namespace kld::bench

// Arguments are handled in order, so --reps affects only the corpora named after it. Tables are
// printed once all corpora are measured; a usage error or failed check on the way leaves standard
// output without them.
int main(int argc, char** argv) {
  using namespace kld::bench;
  int reps = 5;
  std::vector<Row> rows;
  for (int a = 1; a < argc; ++a) {
    const std::string arg = argv[a];
    if (arg == "--reps" && a + 1 < argc) {
      // Text that is not a number becomes 0 in atoi, and the lower bound raises it to 1, so at
      // least one pass runs.
      reps = std::max(1, std::atoi(argv[++a]));
      continue;
    }
    // The split is at the first equals sign, so the list file's path may contain more of them, but
    // the name may not.
    const size_t eq = arg.find('=');
    if (eq == std::string::npos) {
      std::fprintf(stderr, "usage: %s [--reps N] NAME=LISTFILE ...\n", argv[0]);
      return 2;
    }
    std::vector<Input> inputs;
    std::ifstream list(arg.substr(eq + 1));
    for (std::string line; std::getline(list, line);)
      if (!line.empty()) inputs.push_back({line, ReadFile(line)});
    if (inputs.empty()) {
      std::fprintf(stderr, "empty corpus: %s\n", arg.c_str());
      return 2;
    }
    rows.push_back(Measure(arg.substr(0, eq), inputs, reps));
  }
  Print(rows);
  return 0;
}

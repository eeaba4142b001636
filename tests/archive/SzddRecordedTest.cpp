// The encoder's output, byte for byte, as it was recorded before the
// encoder was rebuilt for less memory: a digest of the whole output for
// every seed and fixture of the tree and for shaped and generated inputs.
// A change of the parse, even one of the same size, shows here.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <thread>

#include "szdd/Szdd.h"
#include "tests/archive/SzddInputs.h"

namespace kld::test {
namespace {

// One row of the table: name is the key that ties it to an input, and the two sizes and the digest
// are what that input must still give.
struct Recorded {
  const char* name;
  // Checked before anything is compressed, so an edited fixture or generator is reported as a
  // changed input and not as a changed encoder.
  size_t inputSize;
  size_t outputSize;
  uint64_t digest;  // FNV-1a, 64 bits, of the whole output
};

// Small rows can be checked by hand, with a 14-byte header, a flag byte for every eight items, one
// byte a literal and two a match of at most 18 bytes. blanks_5000 takes 278 matches: 14 + 556 + 35
// = 605. run_zero takes one literal and 3889 matches: 14 + 1 + 7778 + 487 = 8280. Sizes alone
// would not do: program_prefix_65535, 65536 and 65537 all give 41499 bytes and differ only in the
// digest.
const Recorded kRecorded[] = {
    {"fuzz/corpus/FuzzArchive/base.exe", 1698, 618, 0x772eaea17d394be4ull},
    {"fuzz/corpus/FuzzArchive/cut-in-data.exe", 95, 119, 0xcb6fc951430cc14cull},
    {"fuzz/corpus/FuzzArchive/lf-id.exe", 1697, 617, 0x793a7454b8910fbcull},
    {"fuzz/corpus/FuzzIni/system-ini", 96, 104, 0x778c4fe53c95a2a7ull},
    {"fuzz/corpus/FuzzIni/win-ini-lf", 52, 73, 0x4b840d8d77fdaa14ull},
    {"fuzz/corpus/FuzzLineList/ini", 88, 97, 0x6234394a58966147ull},
    {"fuzz/corpus/FuzzLineList/line-ends", 16, 32, 0xde66cba8bcfa3b2bull},
    {"fuzz/corpus/FuzzSzdd/hello", 20, 37, 0xb324d274065cb06eull},
    {"fuzz/corpus/FuzzSzdd/plain", 14, 30, 0x0f4e75bafaea544full},
    {"fuzz/corpus/FuzzSzdd/szdd-cut.bin", 18, 35, 0xfcc717b738d6fd5eull},
    {"fuzz/corpus/FuzzSzdd/szdd-huge-length.bin", 36, 55,
     0x5af3772dd76436b2ull},
    {"fuzz/corpus/FuzzSzdd/szdd-sound.bin", 36, 55, 0x967b7762ed5d5f1aull},
    {"fuzz/corpus/FuzzSzdd/szdd-wrong-signature.bin", 36, 55,
     0x22beedb55fd63a39ull},
    {"fuzz/corpus/FuzzText/date-only", 8, 23, 0x89468c723a8efcf4ull},
    {"fuzz/corpus/FuzzText/escapes", 14, 30, 0xf1439c581789cf4dull},
    {"fuzz/corpus/FuzzText/row", 18, 35, 0xe7d39290fa4b43b4ull},
    {"fuzz/corpus/FuzzText/stamp", 14, 30, 0xb6e87825764da055ull},
    {"fuzz/corpus/FuzzText/switches", 46, 66, 0xc1ce43cedb6fffb5ull},
    {"fuzz/corpus/FuzzVersionResource/ne-version-3.10.0.103-lang-0407.exe", 384,
     262, 0xf14e2741dccfdf1aull},
    {"fuzz/corpus/FuzzVersionResource/pe32-rcdata-no-version.dll", 4096, 858,
     0xb6107f4a0ca0ab86ull},
    {"fuzz/corpus/FuzzVersionResource/pe32-version-4.0.1.2-lang-0407.dll", 4096,
     1025, 0x395700d5c6f24877ull},
    {"fuzz/corpus/FuzzVersionResource/pe64-version-4.0.1.2-lang-0407.dll", 4608,
     1088, 0xbcfbb05933287f81ull},
    {"tests/fixtures/hostile/cut-in-end-tag.exe", 1677, 594,
     0x5a58dbc54d680789ull},
    {"tests/fixtures/hostile/cut-in-header.exe", 67, 89, 0x1210a336b1c10c29ull},
    {"tests/fixtures/hostile/cut-in-id.exe", 1688, 606, 0x7f062892e71937b5ull},
    {"tests/fixtures/hostile/cut-in-marker.exe", 55, 76, 0x83fbd4a456aa054eull},
    {"tests/fixtures/hostile/id-case.exe", 1698, 618, 0xa85b2f3d971861a4ull},
    {"tests/fixtures/hostile/make_hostile.sh", 3892, 2058,
     0x142405b909093fbdull},
    {"tests/fixtures/ne/make_fixtures.sh", 1539, 1054, 0xf34dac808ede37c1ull},
    {"tests/fixtures/ne/make_ne_version.py", 3155, 1564, 0x70766c9cbff2f808ull},
    {"tests/fixtures/szdd/settings.bi_", 1444, 1636, 0xf7820452b8ebe67aull},
    {"tests/fixtures/szdd/settings.bin", 4508, 1390, 0xa6bc2d71b178ce3aull},
    {"empty", 0, 14, 0x3e30d91920bf7e49ull},
    {"one", 1, 16, 0xe31f2e5c1a48b279ull},
    {"one_blank", 1, 16, 0xe31f865c1a494801ull},
    {"two", 2, 17, 0x652e5a1f8c63edbbull},
    {"two_blanks", 2, 17, 0x6451761f8ba843b8ull},
    {"three_blanks", 3, 17, 0xb9a92d9549206c59ull},
    {"blanks_18", 18, 17, 0x2878a77a7c8f76cfull},
    {"blanks_19", 19, 18, 0x52766706723594baull},
    {"blanks_5000", 5000, 605, 0xe00457da4dff72d2ull},
    {"letter_then_blanks", 41, 22, 0x231291961eb92a72ull},
    {"run_a", 1000, 135, 0xdcf4752d8700412bull},
    {"run_zero", 70000, 8280, 0x5b80db1fa283c722ull},
    {"period_3", 900, 124, 0x532e3ac587c37c30ull},
    {"period_17", 850, 133, 0x11b2233f37996b1bull},
    {"period_3000", 9000, 4099, 0xbb1275b0ffa37996ull},
    {"period_4095", 8190, 5103, 0x84a6fae040ad718bull},
    {"period_4096", 12288, 5590, 0xfabca508465ade3cull},
    {"period_4097", 8194, 9229, 0x0efb48a2cc099b3dull},
    {"period_5000", 10000, 11264, 0x832d4caea8d55d96ull},
    {"random", 20000, 22507, 0x7ee57cc3b67bdcf0ull},
    {"random_small_alphabet", 30000, 8463, 0x26e8163b41ee953dull},
    {"blank_text", 7200, 881, 0x228332be66754d72ull},
    {"byte_ramp", 10240, 1482, 0xfbd71012d2124158ull},
    {"wrap_4080", 4180, 4617, 0xb9135bf35f7b2625ull},
    {"wrap_4096", 4196, 4635, 0x66aca591d5b1868bull},
    {"long_mixed", 37000, 14086, 0xc955f2f6a9c6efb5ull},
    {"program_3m", 3000017, 1837309, 0xb65b4226e781c6f9ull},
    {"text_2m", 2000003, 477653, 0x2f7faf5e4bd5d3c8ull},
    {"random_1m", 1048583, 1179374, 0x25f5bccf660562efull},
    {"random_2_letters_600k", 600001, 102235, 0x5f25de303f8d38c2ull},
    {"random_4_letters_600k", 600011, 211226, 0x3c1abdc8969d2a92ull},
    {"zeros_1m", 1048576, 123807, 0x3149bb74948986c4ull},
    {"mix_4m", 4000000, 1837962, 0x30eec1f33c8dc041ull},
    {"zeros_2500k_then_program", 3000000, 600833, 0x576abdd9cc4e1d7cull},
    {"random_2_letters_2m", 2000003, 340540, 0xcebdab12c5f48f17ull},
    {"program_prefix_65535", 65535, 41499, 0x46618873d4b362e4ull},
    {"program_prefix_65536", 65536, 41499, 0x32803ce250af4638ull},
    {"program_prefix_65537", 65537, 41499, 0x92a2cc8b4fa7b430ull},
    {"program_prefix_131090", 131090, 81644, 0xdc07887300388c79ull},
    {"program_prefix_262143", 262143, 162675, 0xbbafa95c11282a2cull},
    {"program_prefix_1048593", 1048593, 643014, 0x091b99207850cbeaull},
};

// Folds the bytes in one at a time, in order, so a swapped pair changes the result as well as a
// changed byte. The product wraps modulo 2^64, which unsigned arithmetic defines. The start value,
// the multiplier and the order of xor and multiply are baked into every digest of kRecorded:
// changing one of them makes the whole table useless.
uint64_t Digest(const Bytes& bytes) {
  uint64_t h = 1469598103934665603ull;
  for (uint8_t b : bytes) {
    h ^= b;
    h *= 1099511628211ull;
  }
  return h;
}

// Gathers files, shaped inputs and large generated ones into one list. Their order does not
// matter, as ExpectRecorded looks each one up by name.
std::vector<SzddInput> AllRecordedInputs() {
  std::vector<SzddInput> all;
  for (const std::string& file : RecordedFiles()) {
    // Binary mode, since the digests depend on every byte, line ends included. The path from
    // RecordedFiles is relative to the source folder and also serves as the input's name, so it
    // has to be spelled as in the table.
    std::ifstream f(std::string(KLD_SOURCE_DIR) + "/" + file, std::ios::binary);
    // EXPECT and not ASSERT, because ASSERT needs a function that returns void. A file that does
    // not open goes on as empty data, and its inputSize then stops ExpectRecorded.
    EXPECT_TRUE(f) << file;
    all.push_back({file, Bytes((std::istreambuf_iterator<char>(f)), {})});
  }
  for (auto& in : ShapedInputs()) all.push_back(std::move(in));
  for (auto& in : RecordedLargeInputs()) all.push_back(std::move(in));
  return all;
}

// Runs every input through compress and holds the result against its row; how only labels the
// failures. An ASSERT leaves this function but not the test that called it, so the passes with
// other runners still take place.
void ExpectRecorded(const std::vector<SzddInput>& inputs,
                    const std::function<Bytes(const Bytes&)>& compress,
                    const std::string& how) {
  // Keyed by std::string so that names compare by their text; bare const char* keys would compare
  // addresses. The pointers stay valid because kRecorded is static.
  std::map<std::string, const Recorded*> table;
  for (const Recorded& r : kRecorded) table[r.name] = &r;
  // Together with the lookup below this catches a row without an input as well as an input without
  // a row. Two rows of the same name would collapse into one map entry and show here too.
  ASSERT_EQ(table.size(), inputs.size());
  for (const SzddInput& in : inputs) {
    const auto it = table.find(in.name);
    ASSERT_NE(it, table.end()) << in.name;
    const Recorded& r = *it->second;
    ASSERT_EQ(r.inputSize, in.data.size()) << in.name;
    const Bytes out = compress(in.data);
    // EXPECT, so that a wrong size does not hide the digest, and one run lists all the inputs that
    // changed.
    EXPECT_EQ(r.outputSize, out.size()) << in.name << " " << how;
    EXPECT_EQ(r.digest, Digest(out)) << in.name << " " << how;
  }
}

// Runs the jobs one after another, the last first.
class BackwardsRunner : public szdd::JobRunner {
 public:
  explicit BackwardsRunner(unsigned width) : width_(width) {}
  unsigned Width() override { return width_; }
  void Run(unsigned count, const std::function<void(unsigned)>& job) override {
    // The test comes before the decrement, so the unsigned index does not wrap: count 3 runs 2, 1,
    // 0, and count 0 runs nothing.
    for (unsigned i = count; i-- > 0;) job(i);
  }

 private:
  unsigned width_;
};

// A thread for every job.
class ThreadRunner : public szdd::JobRunner {
 public:
  explicit ThreadRunner(unsigned width) : width_(width) {}
  unsigned Width() override { return width_; }
  void Run(unsigned count, const std::function<void(unsigned)>& job) override {
    std::vector<std::thread> threads;
    // Each thread gets its own copy of job and of i, so the loop may move on at once. Whatever job
    // refers to is still shared between the threads.
    for (unsigned i = 0; i < count; ++i) threads.emplace_back(job, i);
    // All threads are joined before Run returns; destroying a std::thread that is still joinable
    // would end the program.
    for (std::thread& t : threads) t.join();
  }

 private:
  unsigned width_;
};

// One table serves all six passes: the output may depend neither on how many pieces the input is
// cut into nor on the order in which they finish.
TEST(SzddRecorded, OutputIsByteForByteTheRecordedOne) {
  const std::vector<SzddInput> inputs = AllRecordedInputs();
  ExpectRecorded(
      inputs,
      [](const Bytes& in) { return szdd::Compress(in.data(), in.size()); },
      "without a runner");
  // Many pieces, run in an order no thread scheduler would pick; then
  // real threads, as many as pieces and fewer.
  for (unsigned width : {2u, 7u, 64u}) {
    BackwardsRunner backwards(width);
    ExpectRecorded(
        inputs,
        [&](const Bytes& in) {
          // The 0 is the name character stored in the header. It has to match the default used in
          // the pass without a runner, or byte 9 and with it every digest would differ.
          return szdd::Compress(in.data(), in.size(), 0, &backwards);
        },
        "backwards, width " + std::to_string(width));
  }
  for (unsigned width : {3u, 16u}) {
    ThreadRunner threads(width);
    ExpectRecorded(
        inputs,
        [&](const Bytes& in) {
          return szdd::Compress(in.data(), in.size(), 0, &threads);
        },
        "threads, width " + std::to_string(width));
  }
}

// The sink sees the output in order, only on the calling thread, and a
// sink that says stop gets no more.
TEST(SzddRecorded, TheSinkGetsTheOutputOnTheCallingThreadAndCanStopIt) {
  // 2.1 million bytes, a compressible part and then a random one: enough output to reach the sink
  // in more than two calls.
  const Bytes input =
      Concat(SyntheticProgram(1500000, 31), RandomBytes(600000, 32));
  // Made without a runner, as the reference for the streamed bytes.
  const Bytes whole = szdd::Compress(input.data(), input.size());
  ThreadRunner threads(8);
  const std::thread::id caller = std::this_thread::get_id();
  Bytes streamed;
  // The lambda changes these locals without a lock, which is sound only while the sink runs on the
  // calling thread, the very thing elsewhere records.
  size_t calls = 0;
  bool elsewhere = false;
  EXPECT_TRUE(szdd::CompressTo(
      input.data(), input.size(), 0,
      [&](const uint8_t* bytes, size_t n) {
        elsewhere |= std::this_thread::get_id() != caller;
        streamed.insert(streamed.end(), bytes, bytes + n);
        ++calls;
        return true;
      },
      &threads));
  EXPECT_FALSE(elsewhere);
  // Shows that the output comes in pieces, so that the stop tested below really leaves some of it
  // undelivered.
  EXPECT_GT(calls, 2u);
  EXPECT_TRUE(streamed == whole);

  // The sink returns ++after > 2, so its first call already gives 1 > 2, false. CompressTo must
  // then report false, and after must stay at 1.
  size_t after = 0;
  EXPECT_FALSE(szdd::CompressTo(
      input.data(), input.size(), 0,
      [&](const uint8_t*, size_t) { return ++after > 2; }, &threads));
  EXPECT_EQ(1u, after);
}

}  // namespace
}  // namespace kld::test

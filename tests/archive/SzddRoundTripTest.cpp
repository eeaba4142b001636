// Round trips through our encoder and decoder, and the encoder's size
// against an exhaustive search for the shortest encoding.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <limits>

#include "szdd/Szdd.h"
#include "tests/archive/SzddInputs.h"

namespace kld::test {
namespace {

using szdd::Compress;
using szdd::Expand;
using szdd::ExpandStatus;

void ExpectRoundTrip(const Bytes& data, const std::string& name) {
  const Bytes packed = Compress(data.data(), data.size());
  ASSERT_GE(packed.size(), szdd::kHeaderSize) << name;
  EXPECT_TRUE(
      std::equal(szdd::kSignature, szdd::kSignature + 8, packed.begin()))
      << name;
  EXPECT_EQ(packed[8], 'A') << name;
  EXPECT_EQ(packed[9], 0) << name;
  const uint32_t declared = packed[10] | (packed[11] << 8) |
                            (packed[12] << 16) | (uint32_t{packed[13]} << 24);
  EXPECT_EQ(declared, data.size()) << name;
  Bytes back;
  ASSERT_EQ(Expand(packed.data(), packed.size(), back), ExpandStatus::kOk)
      << name;
  EXPECT_TRUE(back == data) << name;
}

TEST(SzddRoundTrip, ShapedInputs) {
  for (const auto& in : ShapedInputs()) ExpectRoundTrip(in.data, in.name);
}

TEST(SzddRoundTrip, RealWindowsPrograms) {
  size_t found = 0;
  for (const auto& name : WineDlls()) {
    std::ifstream f(kWineDllDir + name, std::ios::binary);
    if (!f) continue;
    const Bytes data((std::istreambuf_iterator<char>(f)), {});
    ExpectRoundTrip(data, name);
    ++found;
  }
  if (found == 0) GTEST_SKIP() << "no Wine DLLs in " << kWineDllDir;
}

TEST(SzddRoundTrip, LastNameCharGoesIntoTheHeader) {
  const Bytes data = Text("SETUP.EXE contents");
  const Bytes packed = Compress(data.data(), data.size(), 'E');
  EXPECT_EQ(packed[9], 'E');
  Bytes back;
  ASSERT_EQ(Expand(packed.data(), packed.size(), back), ExpandStatus::kOk);
  EXPECT_TRUE(back == data);
}

// Sizes worked out by hand where the window's edges decide: the blanks it
// starts with, copies over their own output, and the farthest reach.
TEST(SzddRoundTrip, WindowEdgesDecideTheSize) {
  const Bytes block = RandomBytes(4096, 77);
  const Bytes longer = RandomBytes(4097, 78);
  const size_t blockSize = Compress(block.data(), block.size()).size();
  const size_t longerSize = Compress(longer.data(), longer.size()).size();
  const Bytes head(block.begin(), block.begin() + 18);
  const Bytes longerHead(longer.begin(), longer.begin() + 18);
  struct Case {
    const char* name;
    Bytes data;
    size_t least, most;  // bounds of the compressed size
  };
  const std::vector<Case> cases = {
      // One match into the initial blanks: header, flag byte, match.
      {"blanks_18", Bytes(18, ' '), 17, 17},
      {"letter_then_17_blanks", Concat(Text("x"), Bytes(17, ' ')), 18, 18},
      // A literal, then one match copying it onto itself.
      {"run_19", Bytes(19, 'a'), 18, 18},
      // 18 bytes 4096 back: the write position itself, still in reach.
      {"distance_4096", Concat(block, head), blockSize, blockSize + 3},
      // 4097 back is out of reach: 18 literals.
      {"distance_4097", Concat(longer, longerHead), longerSize + 18,
       longerSize + 21},
  };
  for (const auto& c : cases) {
    const Bytes packed = Compress(c.data.data(), c.data.size());
    EXPECT_GE(packed.size(), c.least) << c.name;
    EXPECT_LE(packed.size(), c.most) << c.name;
    Bytes back;
    ASSERT_EQ(Expand(packed.data(), packed.size(), back), ExpandStatus::kOk)
        << c.name;
    EXPECT_TRUE(back == c.data) << c.name;
  }
}

// The shortest encoding, found without any shortcut: every distance is
// tried by copying byte by byte through a simulated window, and the parse
// counts its items exactly (no modular state), adding the flag bytes at
// the end.
size_t ExhaustiveOptimum(const Bytes& data) {
  const size_t n = data.size();
  Bytes text(4096, ' ');
  text.insert(text.end(), data.begin(), data.end());
  // longest[i]: every usable length at i is 3..longest[i].
  std::vector<size_t> longest(n, 0);
  for (size_t i = 0; i < n; ++i) {
    const size_t p = 4096 + i;
    for (size_t d = 1; d <= 4096; ++d) {
      size_t l = 0;
      while (l < 18 && i + l < n && text[p + l - d] == text[p + l]) ++l;
      longest[i] = std::max(longest[i], l);
    }
  }
  // row(i)[t]: fewest item bytes for the first i input bytes in t items;
  // rows live in a ring, as no item spans more than 18 positions.
  constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();
  std::vector<std::vector<uint32_t>> ring(19,
                                          std::vector<uint32_t>(n + 2, kNone));
  auto row = [&](size_t i) -> std::vector<uint32_t>& { return ring[i % 19]; };
  row(0)[0] = 0;
  for (size_t i = 0; i < n; ++i) {
    for (size_t t = 0; t <= i; ++t) {
      const uint32_t here = row(i)[t];
      if (here == kNone) continue;
      auto relax = [&](size_t j, uint32_t cost) {
        row(j)[t + 1] = std::min(row(j)[t + 1], here + cost);
      };
      relax(i + 1, 1);
      for (size_t l = 3; l <= longest[i]; ++l) relax(i + l, 2);
    }
    std::fill(row(i).begin(), row(i).end(), kNone);
  }
  size_t best = std::numeric_limits<size_t>::max();
  for (size_t t = 0; t <= n; ++t)
    if (row(n)[t] != kNone)
      best = std::min<size_t>(best, row(n)[t] + (t + 7) / 8);
  return szdd::kHeaderSize + best;
}

TEST(SzddRoundTrip, SizeIsTheExactOptimum) {
  std::vector<SzddInput> cases = {
      {"empty", {}},
      {"two", Text("ab")},
      {"blanks_40", Bytes(40, ' ')},
      {"letter_blanks", Concat(Text("q"), Bytes(30, ' '))},
      {"run", Bytes(300, 'z')},
      {"period_5", Repeat(Text("ab  c"), 60)},
      {"blank_text", Repeat(Text("a b  c   d    "), 30)},
  };
  // Small alphabets give many matches of every length, where a greedy or
  // flag-blind parse loses bytes.
  for (unsigned seed = 0; seed < 12; ++seed)
    cases.push_back({"random_" + std::to_string(seed),
                     RandomBytes(100 + seed * 40, seed, 2 + seed % 4)});
  // Past the window size: old bytes fall out of reach.
  cases.push_back(
      {"beyond_window", Concat(RandomBytes(4200, 99, 2), Text("abcdefgh"))});
  for (const auto& in : cases) {
    const Bytes packed = Compress(in.data.data(), in.data.size());
    EXPECT_EQ(packed.size(), ExhaustiveOptimum(in.data)) << in.name;
  }
}

}  // namespace
}  // namespace kld::test

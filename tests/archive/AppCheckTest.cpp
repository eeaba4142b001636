// The AppCheck digest against a plain, literal rendering of its rules, and
// the verification of a placed setup file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "archive/AppCheck.h"
#include "archive/Layout.h"
#include "tests/common/TempMachine.h"

using namespace kld::archive;

namespace kld {
namespace {

// ---- The digest, written down the slow and obvious way -------------------

void LiteralTransform(uint8_t v[8], const uint8_t k[16]) {
  uint8_t l[4], r[4];
  std::memcpy(l, v, 4);
  std::memcpy(r, v + 4, 4);
  for (int round = 0; round < 16; ++round) {
    for (int j = 0; j < 16; ++j) {
      int a = k[j] ^ l[j % 4];
      int s = 2 * (j % 4);
      r[j / 4] ^= (kAppCheckTable[a >> 4] & (0x40 >> s)) |
                  (kAppCheckTable[a & 15] & (0x80 >> s));
    }
    r[0] ^= ((l[0] & 1) << 7) | (l[3] >> 1);
    r[1] ^= ((l[2] << 4) | (l[2] >> 4)) & 0xFF;
    r[2] ^= (l[0] & 0x80) | (l[1] >> 1);
    r[3] ^= l[0];
    for (int i = 0; i < 4; ++i) std::swap(l[i], r[i]);
  }
  for (int i = 0; i < 4; ++i) std::swap(l[i], r[i]);
  std::memcpy(v, l, 4);
  std::memcpy(v + 4, r, 4);
}

std::string LiteralDigest(const std::string& file, long limit) {
  static uint8_t b[16384];
  std::memset(b, 0, sizeof b);
  uint8_t v[8] = {};
  uint32_t seed = kAppCheckStartSeed;
  long total = 0;
  size_t pos = 0;
  long n;
  do {
    n = static_cast<long>(std::min<size_t>(16384, file.size() - pos));
    std::memcpy(b, file.data() + pos, n);
    pos += n;
    total += n;
    if (limit >= 0 && total >= limit) n = n - (total - limit);
    for (long i = n; i < 16384; ++i) b[i] = 0;
    for (int i = 256; i <= 16383; ++i) {
      seed = seed * kAppCheckMultiplier + kAppCheckAddend;
      uint32_t r = static_cast<uint32_t>((uint64_t{seed} * 16384) >> 32);
      uint8_t x = b[r], y = b[i % 256], z = b[i];
      b[i % 256] = x ^ y ^ z;
    }
    for (int k = 0; k < 16; ++k) LiteralTransform(v, b + 16 * k);
  } while (n >= 16384);
  LiteralTransform(v, kAppCheckKey);
  static const char digits[] = "0123456789ABCDEF";
  std::string hex;
  for (uint8_t byte : v) {
    hex += digits[byte >> 4];
    hex += digits[byte & 15];
  }
  return hex;
}

std::string Pattern(size_t size, uint32_t seed) {
  std::string s(size, '\0');
  for (char& c : s) {
    seed = seed * 1103515245u + 12345u;
    c = static_cast<char>(seed >> 23);
  }
  return s;
}

// ---- Tests ---------------------------------------------------------------

TEST(AppCheckTransform, MatchesTheRoundsAsWritten) {
  for (uint32_t trial = 0; trial < 64; ++trial) {
    std::string material = Pattern(24, trial + 1);
    uint8_t key[16], fast[8], slow[8];
    std::memcpy(key, material.data(), 16);
    std::memcpy(fast, material.data() + 16, 8);
    std::memcpy(slow, fast, 8);
    AppCheckTransform(fast, key);
    LiteralTransform(slow, key);
    ASSERT_EQ(0, std::memcmp(fast, slow, 8)) << "trial " << trial;
  }
}

struct DigestCase {
  size_t size;
  long limit;
};

TEST(ComputeAppCheckId, AgreesWithTheLiteralDigest) {
  test::TempMachine machine;
  Platform& platform = machine.Platform();
  const DigestCase cases[] = {
      {0, -1},  // empty file: one block of zeros
      {1, -1},        {255, -1},
      {256, -1},      {16383, -1},
      {16384, -1},  // exact multiple: one extra zero block
      {16385, -1},    {32768, -1},
      {50000, -1},    {50000, 0},  // nothing counts
      {50000, 16384},              // limit on a multiple
      {50000, 16385}, {50000, 49982},
      {50000, 90000},  // limit behind the end: the whole file
      {20000, 16383},
  };
  for (const DigestCase& c : cases) {
    std::string bytes = Pattern(c.size, static_cast<uint32_t>(c.size));
    machine.WriteFile("C:\\DATA.BIN", bytes);
    EXPECT_EQ(LiteralDigest(bytes, c.limit),
              ComputeAppCheckId(platform, "C:\\DATA.BIN",
                                static_cast<int32_t>(c.limit), kAppCheckKey)
                  .str())
        << "size " << c.size << " limit " << c.limit;
    if (c.limit < 0) {
      EXPECT_EQ(
          LiteralDigest(bytes, -1),
          AppCheckIdOfBytes(reinterpret_cast<const uint8_t*>(bytes.data()),
                            bytes.size(), kAppCheckKey)
              .str())
          << "in memory, size " << c.size;
    }
  }
}

// A file of the shipped size: the generator runs on over 43 blocks. Also the
// input of the instructions-per-byte measurement (bench/appcheck.md).
TEST(ComputeAppCheckId, SetupFileOfShippedSize) {
  test::TempMachine machine;
  std::string bytes = Pattern(691787, 11);
  machine.WriteFile("C:\\WINDOWS\\setupkld.exe", bytes);
  EXPECT_EQ(LiteralDigest(bytes, 691787 - 18),
            ComputeAppCheckId(machine.Platform(), "C:\\WINDOWS\\setupkld.exe",
                              691787 - 18, kAppCheckKey)
                .str());
}

TEST(ComputeAppCheckId, FixedValuesAndBoundaries) {
  test::TempMachine machine;
  Platform& platform = machine.Platform();
  // The empty file's digest is a property of the constants; a change of
  // them makes every shipped setup file fail.
  machine.WriteFile("C:\\EMPTY.BIN", "");
  EXPECT_EQ(
      "46D65E268C232B4E",
      ComputeAppCheckId(platform, "C:\\EMPTY.BIN", -1, kAppCheckKey).str());
  EXPECT_EQ(LiteralDigest("", -1), "46D65E268C232B4E");

  // A limit on a multiple of the block equals the file of that length read
  // whole: the builder (-1 before the line) and the verifier (size - 18)
  // agree.
  std::string bytes = Pattern(16384 * 2 + 18, 7);
  machine.WriteFile("C:\\LONG.BIN", bytes);
  machine.WriteFile("C:\\CUT.BIN", bytes.substr(0, 16384 * 2));
  EXPECT_EQ(
      ComputeAppCheckId(platform, "C:\\CUT.BIN", -1, kAppCheckKey),
      ComputeAppCheckId(platform, "C:\\LONG.BIN", 16384 * 2, kAppCheckKey));
  // The last block is padded with zeros, so zeros at the end of a file
  // are not seen; the line's position 18 bytes before the end pins the
  // length instead.
  machine.WriteFile("C:\\ZERO.BIN", std::string(3, '\0'));
  EXPECT_EQ(ComputeAppCheckId(platform, "C:\\ZERO.BIN", -1, kAppCheckKey),
            ComputeAppCheckId(platform, "C:\\EMPTY.BIN", -1, kAppCheckKey));

  EXPECT_EQ(
      "",
      ComputeAppCheckId(platform, "C:\\MISSING.BIN", -1, kAppCheckKey).str());
}

TEST(ReadStoredAppCheckId, SixteenCharactersEighteenBeforeTheEnd) {
  test::TempMachine machine;
  Platform& platform = machine.Platform();
  machine.WriteFile("C:\\A.BIN", "xyz0123456789ABCDEF\r\n");
  EXPECT_EQ("0123456789ABCDEF",
            ReadStoredAppCheckId(platform, "C:\\A.BIN").str());
  machine.WriteFile("C:\\SHORT.BIN", "0123456789ABCDEF\r");  // 17 bytes
  EXPECT_EQ("", ReadStoredAppCheckId(platform, "C:\\SHORT.BIN").str());
  EXPECT_EQ("", ReadStoredAppCheckId(platform, "C:\\NONE.BIN").str());
}

// A setup file placed in the Windows directory, with its ID line.
std::string SetupFileWithId(const std::string& front) {
  return front +
         AppCheckIdOfBytes(reinterpret_cast<const uint8_t*>(front.data()),
                           front.size(), kAppCheckKey)
             .str() +
         "\r\n";
}

TEST(VerifyAppCheckId, PassesOnlyTheUnchangedFile) {
  const std::string front = Pattern(40000, 3);
  const std::string good = SetupFileWithId(front);
  auto lowered = [&] {
    std::string s = good;
    size_t at = s.find_first_of("ABCDEF", s.size() - 18);
    if (at == std::string::npos) return std::string();  // all digits
    s[at] = static_cast<char>(s[at] + 32);
    return s;
  };
  struct Case {
    const char* what;
    std::string file;
    bool expected;
  };
  std::vector<Case> cases = {
      {"as built", good, true},
      {"ID letter in lower case", lowered(), false},
      {"LF-only line end", good.substr(0, good.size() - 2) + "\n", false},
      {"byte inserted in front", "x" + good, false},
      {"byte removed in front", good.substr(1), false},
      {"too short for an ID", "abc", false},
  };
  // Any single byte in front of the ID changed.
  for (size_t at : {size_t{0}, size_t{255}, size_t{16383}, size_t{16384},
                    front.size() - 1}) {
    std::string changed = good;
    changed[at] = static_cast<char>(changed[at] ^ 0x01);
    cases.push_back({"one byte changed", changed, false});
  }
  for (const Case& c : cases) {
    if (c.file.empty()) continue;
    test::TempMachine machine;
    machine.WriteFile("C:\\WINDOWS\\setupkld.exe", c.file);
    EXPECT_EQ(c.expected, VerifyAppCheckId(machine.Context())) << c.what;
  }
  // No setup file at all has no ID to agree with.
  test::TempMachine machine;
  EXPECT_FALSE(VerifyAppCheckId(machine.Context()));
}

}  // namespace
}  // namespace kld

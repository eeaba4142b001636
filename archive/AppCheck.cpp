#include "archive/AppCheck.h"

#include <cstring>
#include <string_view>
#include <vector>

#include "platform/ReadToEnd.h"
#include "run/Release.h"
#include "support/FileHelpers.h"
#include "support/Numbers.h"
#include "support/ScopedFile.h"

namespace kld::archive {

const uint8_t kAppCheckKey[16] = {0xB8, 0xC7, 0xB7, 0xB1, 0x11, 0x6B,
                                  0x50, 0xC3, 0xA5, 0x05, 0x82, 0x2B,
                                  0xC7, 0x03, 0x92, 0xF7};

const uint8_t kAppCheckTable[16] = {0xCF, 0xB3, 0xF4, 0x31, 0x32, 0xDF,
                                    0x65, 0xA6, 0x0B, 0xD3, 0x00, 0xD8,
                                    0xE6, 0xF0, 0x52, 0x58};

namespace {

// A draw in the range 16,384 is the high half of seed * 16,384, which is the
// seed's top 14 bits.
constexpr int kDrawShift = 18;
static_assert(kAppCheckBlock == (size_t{1} << (32 - kDrawShift)),
              "draws cover exactly one block");

constexpr size_t kFoldWidth = 256;

// For a = key byte XOR left byte at offset m (= j mod 4) of a round, the two
// bits that pair sets in byte q (= j div 4) of the right half: bit 7 - 2m
// from the table entry of the low nibble, bit 6 - 2m from that of the high
// nibble; kept already shifted into byte q. `mix` holds the linear mixing
// by the byte of the left half it comes from.
struct RoundBits {
  uint32_t pair[4][4][256];  // [q][m][a]
  uint32_t mix[4][256];      // [byte of L][its value]
  RoundBits() {
    for (int m = 0; m < 4; ++m) {
      int s = 2 * m;
      for (int a = 0; a < 256; ++a) {
        uint32_t bits = (kAppCheckTable[a >> 4] & (0x40 >> s)) |
                        (kAppCheckTable[a & 15] & (0x80 >> s));
        for (int q = 0; q < 4; ++q) pair[q][m][a] = bits << (8 * q);
      }
    }
    for (uint32_t v = 0; v < 256; ++v) {
      mix[0][v] = ((v & 1) << 7) | ((v & 0x80) << 16) | (v << 24);
      mix[1][v] = (v >> 1) << 16;
      mix[2][v] = (((v << 4) | (v >> 4)) & 255) << 8;
      mix[3][v] = v >> 1;
    }
  }
};

const RoundBits& Bits() {
  static const RoundBits table;
  return table;
}

inline uint32_t Load32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

inline void Store32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// The bits that the four key bytes of one byte q of R set, x being those
// key bytes XOR the left half.
inline uint32_t PairBits(const uint32_t (&p)[4][256], uint32_t x) {
  return p[0][x & 255] ^ p[1][(x >> 8) & 255] ^ p[2][(x >> 16) & 255] ^
         p[3][x >> 24];
}

// What one round XORs into the right half; it depends on the left half and
// the key only.
inline uint32_t RoundFunction(uint32_t l, const uint32_t k[4],
                              const RoundBits& t) {
  return PairBits(t.mix, l) ^ PairBits(t.pair[0], k[0] ^ l) ^
         PairBits(t.pair[1], k[1] ^ l) ^ PairBits(t.pair[2], k[2] ^ l) ^
         PairBits(t.pair[3], k[3] ^ l);
}

inline void Transform(uint8_t value[8], const uint8_t key[16],
                      const RoundBits& t) {
  const uint32_t k[4] = {Load32(key), Load32(key + 4), Load32(key + 8),
                         Load32(key + 12)};
  uint32_t l = Load32(value);
  uint32_t r = Load32(value + 4);
  for (int round = 0; round < 16; round += 2) {
    r ^= RoundFunction(l, k, t);
    l ^= RoundFunction(r, k, t);
  }
  // The loop ends on a swapped pair; the last swap does not count.
  Store32(value, r);
  Store32(value + 4, l);
}

// The generator four steps on: seed_{i+4} = seed_i * kLanes4Multiplier +
// kLanes4Addend. Four generators, each four steps ahead of the one before,
// give the draws of four positions with no multiply waiting on another.
constexpr uint32_t kLanes4Multiplier =
    kAppCheckMultiplier * kAppCheckMultiplier * kAppCheckMultiplier *
    kAppCheckMultiplier;
constexpr uint32_t kLanes4Addend =
    kAppCheckAddend *
    (1u + kAppCheckMultiplier + kAppCheckMultiplier * kAppCheckMultiplier +
     kAppCheckMultiplier * kAppCheckMultiplier * kAppCheckMultiplier);
static_assert(kFoldWidth % 4 == 0, "every column starts on lane 0");

// The generator's states of the next four draws: lane k is k + 1 steps on
// from seed.
struct Lanes {
  uint32_t s[4];
  explicit Lanes(uint32_t seed) {
    for (uint32_t& lane : s) {
      seed = seed * kAppCheckMultiplier + kAppCheckAddend;
      lane = seed;
    }
  }
};

// B[i mod 256] = B[r] ^ B[i mod 256] ^ B[i] for i = 256 .. 16,383, one draw
// per i. The generator runs on across blocks, so the draws differ from block
// to block; it runs as four lanes, so that four draws are made at a time.
// Within a column only step m writes B[m], so
// B[m] ^ B[i] is taken for the whole column first (a vector XOR); a draw
// that lands on B[m'] with m' < m still reads the value step m' wrote.
void Fold(uint8_t* b, Lanes& lanes) {
  uint32_t s0 = lanes.s[0], s1 = lanes.s[1], s2 = lanes.s[2], s3 = lanes.s[3];
  uint8_t t[kFoldWidth];
  for (size_t base = kFoldWidth; base < kAppCheckBlock; base += kFoldWidth) {
    const uint8_t* column = b + base;
    // Four bytes at a time, which a build without vector registers also
    // does in a quarter of the steps.
    for (size_t m = 0; m < kFoldWidth; m += 4) {
      uint32_t x, y;
      std::memcpy(&x, b + m, 4);
      std::memcpy(&y, column + m, 4);
      x ^= y;
      std::memcpy(t + m, &x, 4);
    }
    for (size_t m = 0; m < kFoldWidth; m += 4) {
      b[m] = b[s0 >> kDrawShift] ^ t[m];
      b[m + 1] = b[s1 >> kDrawShift] ^ t[m + 1];
      b[m + 2] = b[s2 >> kDrawShift] ^ t[m + 2];
      b[m + 3] = b[s3 >> kDrawShift] ^ t[m + 3];
      s0 = s0 * kLanes4Multiplier + kLanes4Addend;
      s1 = s1 * kLanes4Multiplier + kLanes4Addend;
      s2 = s2 * kLanes4Multiplier + kLanes4Addend;
      s3 = s3 * kLanes4Multiplier + kLanes4Addend;
    }
  }
  lanes.s[0] = s0;
  lanes.s[1] = s1;
  lanes.s[2] = s2;
  lanes.s[3] = s3;
}

// The block loop of the digest over whatever `read` delivers (at most the
// count asked for; less only at the end).
template <typename Read>
CountedString Digest(Read read, int32_t limit, const uint8_t key[16]) {
  const RoundBits& t = Bits();
  std::vector<uint8_t> buffer(kAppCheckBlock, 0);
  uint8_t* b = buffer.data();
  uint8_t v[8] = {};
  Lanes lanes(kAppCheckStartSeed);
  int64_t total = 0;
  const int32_t full = static_cast<int32_t>(kAppCheckBlock);
  int32_t n = 0;
  do {
    n = read(b, full);
    if (n < 0) n = 0;
    total += n;
    // No byte at or behind the limit counts.
    if (limit >= 0 && total >= limit) n -= static_cast<int32_t>(total - limit);
    if (n < 0) n = 0;
    if (n < full) std::memset(b + n, 0, kAppCheckBlock - n);
    Fold(b, lanes);
    for (int k = 0; k < 16; ++k) Transform(v, b + 16 * k, t);
  } while (n >= full);
  Transform(v, key, t);
  return BytesHex(v, 0, 8);
}

}  // namespace

void AppCheckTransform(uint8_t value[8], const uint8_t key[16]) {
  Transform(value, key, Bits());
}

CountedString ComputeAppCheckId(Platform& platform, const CountedString& path,
                                int32_t limit, const uint8_t key[16]) {
  const ScopedFile file(
      platform,
      FileOpenHandle(platform, path, DosMode::kReadOnly | DosMode::kDenyNone));
  if (!file.IsOpen()) return CountedString();
  return Digest(
      [&](uint8_t* b, int32_t count) {
        return platform.DosRead(file.Get(), b, count);
      },
      limit, key);
}

bool StoredIdAgrees(const uint8_t* data, size_t size) {
  const size_t line = static_cast<size_t>(kAppCheckLineLength);
  if (size < line) return false;
  const std::string_view stored(
      reinterpret_cast<const char*>(data) + size - line, 16);
  return AppCheckIdOfBytes(data, size - line, kAppCheckKey).view() == stored;
}

CountedString AppCheckIdOfBytes(const uint8_t* data, size_t size,
                                const uint8_t key[16]) {
  size_t offset = 0;
  return Digest(
      [&](uint8_t* b, int32_t count) {
        size_t n = size - offset < static_cast<size_t>(count)
                       ? size - offset
                       : static_cast<size_t>(count);
        if (n) std::memcpy(b, data + offset, n);
        offset += n;
        return static_cast<int32_t>(n);
      },
      -1, key);
}

CountedString AppCheckIdOfStream(
    const std::function<int32_t(uint8_t*, int32_t)>& read,
    const uint8_t key[16]) {
  return Digest(read, -1, key);
}

CountedString ReadStoredAppCheckId(Platform& platform,
                                   const CountedString& path) {
  const ScopedFile file(
      platform,
      FileOpenHandle(platform, path, DosMode::kReadOnly | DosMode::kDenyNone));
  if (!file.IsOpen()) return CountedString();
  char digits[16];
  if (platform.DosSeek(file.Get(), -kAppCheckLineLength, SeekFrom::kEnd) < 0 ||
      platform.DosRead(file.Get(), digits, 16) != 16) {
    return CountedString();
  }
  return CountedString(std::string_view(digits, 16));
}

bool VerifyAppCheckId(run::RunContext& ctx) {
  return VerifyAppCheckIdOf(ctx.platform, run::SetupFilePath(ctx));
}

bool ReadSetupFileBytes(Platform& platform, const CountedString& path,
                        RawBytes& bytes) {
  // A setup file is about a megabyte: a few reads.
  constexpr int32_t kPiece = 256 * 1024;
  const ScopedFile file(
      platform,
      FileOpenHandle(platform, path, DosMode::kReadOnly | DosMode::kDenyNone));
  if (!file.IsOpen()) return false;
  const int32_t size = platform.DosSeek(file.Get(), 0, SeekFrom::kEnd);
  if (size < 0 || platform.DosSeek(file.Get(), 0, SeekFrom::kStart) != 0) {
    return false;
  }
  bytes.reserve(static_cast<size_t>(size) + kPiece);
  return ReadToEnd(platform, file.Get(), bytes, kPiece);
}

bool VerifyAppCheckIdOf(Platform& platform, const CountedString& path) {
  RawBytes bytes;
  // A file that cannot be read has no ID to agree with.
  return ReadSetupFileBytes(platform, path, bytes) &&
         StoredIdAgrees(bytes.data(), bytes.size());
}

}  // namespace kld::archive

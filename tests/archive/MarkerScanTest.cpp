// The marker scan behind the program image: the fast scan finds what the
// byte-by-byte rule finds, also across reads and after broken matches.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "archive/Layout.h"

namespace kld::archive {
namespace {

// The rule, one byte at a time: a byte that breaks a partial match is not
// retried as a first byte.
int32_t ByteByByte(const std::string& marker, const uint8_t* bytes, int32_t n,
                   int& k) {
  const int length = static_cast<int>(marker.size());
  for (int32_t j = 0; j < n; ++j) {
    if (bytes[j] != static_cast<uint8_t>(marker[k - 1])) {
      k = 1;
    } else if (k == length) {
      return j;
    } else {
      ++k;
    }
  }
  return -1;
}

TEST(MarkerScan, FindsWhatTheByteRuleFindsInEveryChunking) {
  const std::string marker = BuildExpandMarker();
  ASSERT_GE(marker.size(), 2u);
  std::mt19937 random(7316);
  for (int round = 0; round < 400; ++round) {
    // Bytes drawn mostly from the marker's own, so that partial matches,
    // a repeated first byte and a match broken at its last byte all occur.
    std::vector<uint8_t> data(1 + random() % 300);
    for (uint8_t& b : data) {
      b = random() % 4 == 0
              ? static_cast<uint8_t>(random())
              : static_cast<uint8_t>(marker[random() % marker.size()]);
    }
    if (round % 3 == 0) {
      const size_t at = random() % data.size();
      for (size_t i = 0; i < marker.size() && at + i < data.size(); ++i)
        data[at + i] = static_cast<uint8_t>(marker[i]);
    }
    const int32_t chunk = 1 + static_cast<int32_t>(random() % 40);
    int kFast = 1;
    int kSlow = 1;
    for (int32_t from = 0; from < static_cast<int32_t>(data.size());
         from += chunk) {
      const int32_t n =
          std::min<int32_t>(chunk, static_cast<int32_t>(data.size()) - from);
      const int32_t fast = ScanForMarker(marker, data.data() + from, n, kFast);
      const int32_t slow = ByteByByte(marker, data.data() + from, n, kSlow);
      ASSERT_EQ(fast, slow) << "round " << round << ", chunk at " << from;
      ASSERT_EQ(kFast, kSlow) << "round " << round << ", chunk at " << from;
      if (fast >= 0) break;
    }
  }
}

}  // namespace
}  // namespace kld::archive

// Longest-match search for the encoder.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace kld::szdd::detail {

// The longest match at every position of the input (capped at 18, none
// when shorter than 3) against the 4096 bytes in front of it, where the
// bytes in front of the data are the window's blanks; a match may run into
// the bytes it produces itself (distance below the length). Two bytes and
// a bit a position: (length - 3) << 12 | (distance - 1), and whether there
// is a match at all.
class MatchTable {
 public:
  explicit MatchTable(size_t size);

  // 0 or 3..18.
  unsigned Length(size_t i) const {
    return (found_[i >> 6] >> (i & 63) & 1) ? (code_[i] >> 12) + 3u : 0u;
  }
  // 1..4096; only where Length is not 0.
  unsigned Distance(size_t i) const { return (code_[i] & 0xFFFu) + 1; }

  // Once nothing asks for the lengths of a block of 64 positions any more,
  // its bits may serve another purpose (the item starts of the parse):
  // they are cleared, set and searched here. Length is then meaningless
  // there; Distance stays.
  void ClearBits(size_t from, size_t to) {
    std::fill(found_.begin() + from / 64, found_.begin() + (to + 63) / 64, 0);
  }
  void SetBit(size_t i) { found_[i >> 6] |= uint64_t{1} << (i & 63); }
  // The first set bit after i, or limit.
  size_t NextBit(size_t i, size_t limit) const {
    ++i;
    size_t w = i >> 6;
    if (w >= found_.size()) return limit;
    uint64_t bits = found_[w] & (~uint64_t{0} << (i & 63));
    while (bits == 0) {
      if (++w >= found_.size()) return limit;
      bits = found_[w];
    }
    const size_t at = (w << 6) + static_cast<size_t>(__builtin_ctzll(bits));
    return at < limit ? at : limit;
  }

  // Jobs that set positions of different blocks of 64 may run at once.
  void Set(size_t i, unsigned length, unsigned distance) {
    if (length == 0) {
      code_[i] = 0;
      return;
    }
    code_[i] = static_cast<uint16_t>((length - 3) << 12 | (distance - 1));
    found_[i >> 6] |= uint64_t{1} << (i & 63);
  }

 private:
  std::unique_ptr<uint16_t[]> code_;
  std::vector<uint64_t> found_;
};

// Binary trees of the window, for one range of positions at a time. Every
// match is found and the one reported at each position depends only on
// the 4096 bytes in front of it, so ranges may be searched in any order,
// each by a finder of its own, with the same result as one pass over all.
// A finder holds about 0.5 MB of its own.
class MatchFinder {
 public:
  MatchFinder();

  // Sets table for the positions [begin, end) of data (size bytes in all),
  // begin a multiple of 64; reads the window in front of begin first.
  void Find(const uint8_t* data, size_t size, size_t begin, size_t end,
            MatchTable& table);

 private:
  std::vector<uint32_t> head_, son_, head3_, prev3_;
  std::vector<uint8_t> text_;
};

}  // namespace kld::szdd::detail

// The decoder on streams written by hand, and on damaged ones.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "szdd/Szdd.h"
#include "tests/archive/SzddInputs.h"

namespace kld::test {
namespace {

using szdd::Compress;
using szdd::Expand;
using szdd::ExpandStatus;

Bytes Header(uint32_t length, uint8_t mode = 'A') {
  Bytes h(szdd::kSignature, szdd::kSignature + 8);
  h.push_back(mode);
  h.push_back(0);
  for (unsigned b = 0; b < 4; ++b)
    h.push_back(static_cast<uint8_t>(length >> (8 * b)));
  return h;
}

// A match item for absolute window position pos and length 3..18.
Bytes Match(unsigned pos, unsigned length) {
  return {static_cast<uint8_t>(pos),
          static_cast<uint8_t>(((pos >> 4) & 0xF0) | (length - 3))};
}

struct HandStream {
  const char* name;
  Bytes payload;  // behind the header
  std::string expanded;
};

TEST(SzddExpand, WindowSemantics) {
  const std::vector<HandStream> cases = {
      // The write position itself holds the oldest byte: a blank.
      {"match_at_write_position", Concat({0x00}, Match(4080, 3)), "   "},
      {"blanks_below_write_position", Concat({0x00}, Match(100, 18)),
       std::string(18, ' ')},
      // One byte written, then copied onto itself.
      {"overlap_distance_1", Concat({0x01, 'a'}, Match(4080, 5)), "aaaaaa"},
      // Two blanks, the byte just written, then the first copied blank.
      {"blanks_then_own_bytes", Concat({0x01, 'x'}, Match(4078, 4)), "x  x "},
      {"literals_only",
       {0xFF, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 0x01, 'i'},
       "abcdefghi"},
      // The match is cut at the declared length; what follows is ignored.
      {"match_cut_at_length", Concat({0x01, 'z'}, Match(4080, 18)), "zzzzz"},
      {"trailing_bytes", {0x03, 'o', 'k', 0xFF, 0xFF, 0xFF}, "ok"},
  };
  for (const auto& c : cases) {
    Bytes stream =
        Concat(Header(static_cast<uint32_t>(c.expanded.size())), c.payload);
    Bytes out;
    ASSERT_EQ(Expand(stream.data(), stream.size(), out), ExpandStatus::kOk)
        << c.name;
    EXPECT_EQ(std::string(out.begin(), out.end()), c.expanded) << c.name;
  }
}

TEST(SzddExpand, WindowWrapsAround) {
  // 4096 bytes fill the ring once; the next match reads window position 5,
  // which now holds data byte 21 (the first byte sat at 4080).
  Bytes data = RandomBytes(4096, 21);
  Bytes payload;
  for (size_t i = 0; i < data.size(); i += 8) {
    payload.push_back(0xFF);
    payload.insert(payload.end(), data.begin() + i, data.begin() + i + 8);
  }
  payload.push_back(0x00);
  const Bytes m = Match(5, 4);
  payload.insert(payload.end(), m.begin(), m.end());
  Bytes stream = Concat(Header(4100), payload);
  Bytes out;
  ASSERT_EQ(Expand(stream.data(), stream.size(), out), ExpandStatus::kOk);
  Bytes expect = Concat(data, Bytes(data.begin() + 21, data.begin() + 25));
  EXPECT_TRUE(out == expect);
}

TEST(SzddExpand, EveryCutIsAFailure) {
  const Bytes data = Concat(Repeat(Text("abc  "), 20), RandomBytes(40, 3));
  const Bytes packed = Compress(data.data(), data.size());
  for (size_t cut = 0; cut < packed.size(); ++cut) {
    Bytes out;
    const ExpandStatus st = Expand(packed.data(), cut, out);
    if (cut < 8)
      EXPECT_EQ(st, ExpandStatus::kNotSzdd) << cut;
    else if (cut < szdd::kHeaderSize)
      EXPECT_EQ(st, ExpandStatus::kBadHeader) << cut;
    else
      EXPECT_EQ(st, ExpandStatus::kCutStream) << cut;
    EXPECT_LT(out.size(), data.size()) << cut;
    EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin())) << cut;
  }
}

TEST(SzddExpand, HeaderFailures) {
  Bytes out = {1, 2, 3};
  const Bytes plain = Text("MZ plain program, not compressed");
  EXPECT_EQ(Expand(plain.data(), plain.size(), out), ExpandStatus::kNotSzdd);
  EXPECT_TRUE(out.empty());

  Bytes badSignature = Concat(Header(2), {0x03, 'o', 'k'});
  badSignature[7] ^= 1;
  EXPECT_EQ(Expand(badSignature.data(), badSignature.size(), out),
            ExpandStatus::kNotSzdd);

  for (uint8_t mode : {'B', 'a', '\0'}) {
    const Bytes badMode = Concat(Header(2, mode), {0x03, 'o', 'k'});
    EXPECT_EQ(Expand(badMode.data(), badMode.size(), out),
              ExpandStatus::kBadHeader)
        << int{mode};
    EXPECT_TRUE(out.empty());
  }
}

// The one header reader serves the expansion and kldarc's listing, which
// shows the declared length also for a mode the expansion refuses.
TEST(SzddHeader, ReadsAWholeHeaderWhateverItsMode) {
  struct Case {
    const char* name;
    Bytes bytes;
    bool read;
    uint8_t mode = 0;
    uint32_t length = 0;
  };
  Bytes wrongSignature = Header(5);
  wrongSignature[0] = 's';
  Bytes named = Header(0x80000001u);
  named[9] = '_';
  const Case cases[] = {
      {"mode A", Header(0x04030201u), true, 'A', 0x04030201u},
      {"unknown mode", Header(7, 'B'), true, 'B', 7},
      {"top bit of the length", named, true, 'A', 0x80000001u},
      {"cut inside the length", Bytes(named.begin(), named.end() - 1), false},
      {"signature only", Bytes(szdd::kSignature, szdd::kSignature + 8), false},
      {"wrong signature", wrongSignature, false},
      {"nothing", Bytes(), false},
  };
  for (const Case& c : cases) {
    szdd::Header header;
    ASSERT_EQ(szdd::ReadHeader(c.bytes.data(), c.bytes.size(), header), c.read)
        << c.name;
    if (!c.read) continue;
    EXPECT_EQ(header.mode, c.mode) << c.name;
    EXPECT_EQ(header.declaredLength, c.length) << c.name;
  }
  szdd::Header header;
  ASSERT_TRUE(szdd::ReadHeader(named.data(), named.size(), header));
  EXPECT_EQ(header.lastNameChar, '_');
  uint8_t written[szdd::kHeaderSize];
  szdd::WriteHeader(header, written);
  EXPECT_EQ(Bytes(written, written + szdd::kHeaderSize), named);
}

TEST(SzddExpand, HugeDeclaredLengthIsNotTrusted) {
  // Claims 4 GB, carries three bytes: fails without reserving the claim.
  const Bytes stream = Concat(Header(0xFFFFFFFFu), {0x07, 'a', 'b', 'c'});
  Bytes out;
  EXPECT_EQ(Expand(stream.data(), stream.size(), out),
            ExpandStatus::kCutStream);
  EXPECT_EQ(std::string(out.begin(), out.end()), "abc");
  EXPECT_LT(out.capacity(), size_t{1} << 20);

  // Matches at 18 bytes per 2 input bytes: the most a stream can give.
  Bytes dense = Concat(Header(0xFFFFFFFFu), {0x00});
  for (int i = 0; i < 8; ++i) dense = Concat(dense, Match(0, 18));
  EXPECT_EQ(Expand(dense.data(), dense.size(), out), ExpandStatus::kCutStream);
  EXPECT_EQ(out, Bytes(8 * 18, ' '));
}

Bytes Fixture(const std::string& name) {
  std::ifstream f(std::string(KLD_SOURCE_DIR) + "/tests/fixtures/szdd/" + name,
                  std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(f)), {});
}

TEST(SzddExpand, MscompressOutputFixture) {
  const Bytes plain = Fixture("settings.bin");
  const Bytes theirs = Fixture("settings.bi_");
  ASSERT_FALSE(plain.empty());
  ASSERT_FALSE(theirs.empty());
  Bytes out;
  ASSERT_EQ(Expand(theirs.data(), theirs.size(), out), ExpandStatus::kOk);
  EXPECT_TRUE(out == plain);
  EXPECT_LE(Compress(plain.data(), plain.size()).size(), theirs.size());
}

TEST(SzddExpand, ZeroLengthNeedsNoData) {
  const Bytes stream = Header(0);
  Bytes out = {9};
  EXPECT_EQ(Expand(stream.data(), stream.size(), out), ExpandStatus::kOk);
  EXPECT_TRUE(out.empty());
}

// The format read the plain way: a 4096-byte ring of blanks, one byte at a
// time, every whole item up to the declared length.
Bytes RingExpand(const Bytes& stream) {
  const size_t size = stream.size();
  const uint32_t declared = stream[10] | stream[11] << 8 | stream[12] << 16 |
                            uint32_t{stream[13]} << 24;
  std::vector<uint8_t> ring(4096, ' ');
  unsigned write = 4096 - 16;
  Bytes out;
  auto put = [&](uint8_t c) {
    out.push_back(c);
    ring[write] = c;
    write = (write + 1) & 4095;
  };
  size_t in = szdd::kHeaderSize;
  while (out.size() < declared && in < size) {
    const unsigned flags = stream[in++];
    for (unsigned bit = 0; bit < 8 && out.size() < declared; ++bit) {
      if (flags >> bit & 1) {
        if (in >= size) return out;
        put(stream[in++]);
        continue;
      }
      if (size - in < 2) return out;
      const unsigned pos = stream[in] | (stream[in + 1] & 0xF0u) << 4;
      const unsigned length = (stream[in + 1] & 0x0Fu) + 3;
      in += 2;
      for (unsigned k = 0; k < length && out.size() < declared; ++k)
        put(ring[(pos + k) & 4095]);
    }
  }
  return out;
}

// Items no encoder would choose: runs of literals of every length, matches
// of every length at short distances (1 to 24, where copies overlap what
// they write) and anywhere in the window, over some 60 KB of output.
Bytes ArbitraryItems(unsigned seed) {
  std::mt19937 random(seed);
  Bytes payload;
  size_t at = 0;
  while (at < 60000) {
    const unsigned flags = random() & 0xFF;
    payload.push_back(static_cast<uint8_t>(flags));
    for (unsigned bit = 0; bit < 8; ++bit) {
      if (flags >> bit & 1) {
        payload.push_back(static_cast<uint8_t>(random()));
        ++at;
        continue;
      }
      const unsigned length = 3 + random() % 16;
      const unsigned back =
          random() % 2 ? 1 + random() % 24 : 1 + random() % 4096;
      const unsigned pos = (4096 - 16 + at - back) & 4095;
      const Bytes m = Match(pos, length);
      payload.insert(payload.end(), m.begin(), m.end());
      at += length;
    }
  }
  return payload;
}

// The decoder against the plain reading on such streams, whole, with the
// declared length cut short, and with the data cut anywhere near its end
// (where the decoder leaves its fast path).
TEST(SzddExpand, ArbitraryItemsAgreeWithTheRing) {
  for (unsigned seed = 1; seed <= 6; ++seed) {
    const Bytes payload = ArbitraryItems(seed);
    const Bytes whole = Concat(Header(0), payload);
    const uint32_t full = static_cast<uint32_t>(
        szdd::CountStream(whole.data(), whole.size()).delivered);
    for (const uint32_t declared : {full, full - 1, full / 2 + seed, 4097u}) {
      const Bytes stream = Concat(Header(declared), payload);
      for (size_t cut = stream.size(); cut + 80 > stream.size() && cut > 0;
           --cut) {
        const Bytes part(stream.begin(), stream.begin() + cut);
        const Bytes expect = RingExpand(part);
        Bytes out;
        const ExpandStatus st = Expand(part.data(), part.size(), out);
        ASSERT_TRUE(out == expect) << seed << " " << declared << " " << cut;
        EXPECT_EQ(st, expect.size() == declared ? ExpandStatus::kOk
                                                : ExpandStatus::kCutStream)
            << seed << " " << declared << " " << cut;
      }
    }
  }
}

// The count of what the LZ library's copy delivers agrees with the decoder
// wherever the decoder goes (up to the declared length), on every cut of
// every shaped input: one grammar, read two ways.
TEST(SzddCount, AgreesWithTheDecoderOnEveryCut) {
  for (const SzddInput& input : ShapedInputs()) {
    const Bytes packed = Compress(input.data.data(), input.data.size());
    const size_t step = packed.size() > 4000 ? 97 : 1;
    for (size_t cut = 0; cut <= packed.size(); cut += step) {
      Bytes out;
      const ExpandStatus st = Expand(packed.data(), cut, out);
      const szdd::StreamCount count = szdd::CountStream(packed.data(), cut);
      if (st == ExpandStatus::kNotSzdd || st == ExpandStatus::kBadHeader) {
        EXPECT_EQ(count.status, st) << input.name << " cut " << cut;
        continue;
      }
      ASSERT_EQ(count.status, ExpandStatus::kOk) << input.name << " " << cut;
      EXPECT_EQ(count.declared, input.data.size()) << input.name;
      EXPECT_EQ(out.size(), std::min<uint64_t>(count.delivered, count.declared))
          << input.name << " cut " << cut;
      // Our encoder writes nothing behind the last item.
      EXPECT_EQ(count.delivered == count.declared, cut == packed.size())
          << input.name << " cut " << cut;
    }
  }
  const Bytes theirs = Fixture("settings.bi_");
  const szdd::StreamCount count =
      szdd::CountStream(theirs.data(), theirs.size());
  EXPECT_EQ(count.delivered, count.declared) << "mscompress output";
}

// Streams the decoder takes as sound (up to their declared length) but that
// the LZ library's copy delivers more or fewer bytes of: the count sees
// each. Items cut off by the end deliver nothing, as in the library.
TEST(SzddCount, SeesADeclaredLengthThatIsALie) {
  const Bytes data = Concat(Repeat(Text("KLDMS "), 50), RandomBytes(300, 5));
  const Bytes packed = Compress(data.data(), data.size());
  auto declaring = [&](uint32_t length) {
    Bytes b = packed;
    for (unsigned i = 0; i < 4; ++i)
      b[10 + i] = static_cast<uint8_t>(length >> (8 * i));
    return b;
  };
  const uint32_t n = static_cast<uint32_t>(data.size());
  const Bytes abc = Concat(Header(3), {0x07, 'a', 'b', 'c'});
  struct Case {
    const char* name;
    Bytes stream;
    int delivered;  // compared with the declared length: -1, 0, 1
  } cases[] = {
      {"sound", packed, 0},
      {"declares one byte more", declaring(n + 1), -1},
      {"declares one byte less", declaring(n - 1), 1},
      {"declares nothing", declaring(0), 1},
      {"data goes on behind", Concat(packed, {0xFF, 'x', 'y', 'z'}), 1},
      {"half a match behind the last item", Concat(abc, {0x00}), 0},
      {"a whole match behind the last item", Concat(abc, {0x00, 0x00}), 1},
      {"a last match longer than the rest",
       Concat(Header(2), {0x01, 'a', 0x00, 0x0F}), 1},
  };
  for (const Case& c : cases) {
    const szdd::StreamCount count =
        szdd::CountStream(c.stream.data(), c.stream.size());
    ASSERT_EQ(count.status, ExpandStatus::kOk) << c.name;
    const int got = count.delivered < count.declared   ? -1
                    : count.delivered > count.declared ? 1
                                                       : 0;
    EXPECT_EQ(got, c.delivered) << c.name << ": " << count.delivered;
    // The decoder never writes more than declared, so it alone cannot
    // tell; held to the count, it can.
    Bytes out;
    if (got >= 0) {
      EXPECT_EQ(Expand(c.stream.data(), c.stream.size(), out),
                ExpandStatus::kOk)
          << c.name;
    }
    EXPECT_EQ(szdd::ExpandExactly(c.stream.data(), c.stream.size(), out),
              got == 0 ? ExpandStatus::kOk : ExpandStatus::kCutStream)
        << c.name;
  }
}

// The one-pass judgement the LZ services use: kOk exactly where the
// decoder reaches the declared length and the count says the library's
// copy delivers that length, the bytes those of the decoder, on every cut
// of every shaped input, on every lie about the length, and on streams with
// bytes flipped or added behind.
TEST(SzddExpandExactly, IsTheDecoderHeldToTheCount) {
  auto agrees = [](const Bytes& stream, const std::string& what) {
    Bytes expanded, exactly;
    const ExpandStatus st = Expand(stream.data(), stream.size(), expanded);
    const szdd::StreamCount count =
        szdd::CountStream(stream.data(), stream.size());
    ExpandStatus want = st;
    if (st == ExpandStatus::kOk && count.delivered != count.declared)
      want = ExpandStatus::kCutStream;
    EXPECT_EQ(szdd::ExpandExactly(stream.data(), stream.size(), exactly), want)
        << what;
    EXPECT_EQ(exactly, expanded) << what;
  };
  std::mt19937 rng(23);
  for (const SzddInput& input : ShapedInputs()) {
    const Bytes packed = Compress(input.data.data(), input.data.size());
    const size_t step = packed.size() > 4000 ? 97 : 1;
    for (size_t cut = 0; cut <= packed.size(); cut += step) {
      agrees(Bytes(packed.begin(), packed.begin() + cut),
             input.name + " cut " + std::to_string(cut));
    }
    for (int k = 0; k < 200 && packed.size() > szdd::kHeaderSize; ++k) {
      Bytes mutated = packed;
      const size_t at =
          szdd::kHeaderSize + rng() % (mutated.size() - szdd::kHeaderSize);
      mutated[at] = static_cast<uint8_t>(rng());
      for (unsigned extra = rng() % 4; extra > 0; --extra)
        mutated.push_back(static_cast<uint8_t>(rng()));
      agrees(mutated, input.name + " mutation " + std::to_string(k));
    }
  }
  const Bytes abc = Concat(Header(3), {0x07, 'a', 'b', 'c'});
  for (const Bytes& tail : std::vector<Bytes>{
           {}, {0x00}, {0x00, 0x00}, {0x01}, {0x01, 'd'}, {0xFF, 'x', 'y'}}) {
    agrees(Concat(abc, tail), "abc and " + std::to_string(tail.size()));
  }
  agrees(Concat(Header(2), {0x01, 'a', 0x00, 0x0F}),
         "a last match longer than the rest");
  agrees(Concat(Header(0), {0x01, 'a'}), "declares nothing, holds a literal");
}

}  // namespace
}  // namespace kld::test

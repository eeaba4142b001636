// Shaped inputs for the SZDD tests, and where real Windows programs are.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace kld::test {

using Bytes = std::vector<uint8_t>;

struct SzddInput {
  std::string name;
  Bytes data;
};

inline Bytes RandomBytes(size_t n, unsigned seed, unsigned alphabet = 256) {
  std::mt19937 rng(seed);
  Bytes out(n);
  for (auto& b : out) b = static_cast<uint8_t>(rng() % alphabet);
  return out;
}

inline Bytes Repeat(const Bytes& part, size_t times) {
  Bytes out;
  for (size_t t = 0; t < times; ++t)
    out.insert(out.end(), part.begin(), part.end());
  return out;
}

inline Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

inline Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Inputs that hit the window's edges: the blanks it starts with, copies
// that overlap what they write, distances at and beyond the window size,
// the ring's wrap-around.
inline std::vector<SzddInput> ShapedInputs() {
  return {
      {"empty", {}},
      {"one", Text("x")},
      {"one_blank", Text(" ")},
      {"two", Text("ab")},
      {"two_blanks", Text("  ")},
      {"three_blanks", Text("   ")},
      {"blanks_18", Bytes(18, ' ')},
      {"blanks_19", Bytes(19, ' ')},
      {"blanks_5000", Bytes(5000, ' ')},
      {"letter_then_blanks", Concat(Text("x"), Bytes(40, ' '))},
      {"run_a", Bytes(1000, 'a')},
      {"run_zero", Bytes(70000, 0)},
      {"period_3", Repeat(Text("abc"), 300)},
      {"period_17", Repeat(RandomBytes(17, 1), 50)},
      {"period_3000", Repeat(RandomBytes(3000, 2), 3)},
      {"period_4095", Repeat(RandomBytes(4095, 3), 2)},
      {"period_4096", Repeat(RandomBytes(4096, 4), 3)},
      {"period_4097", Repeat(RandomBytes(4097, 5), 2)},
      {"period_5000", Repeat(RandomBytes(5000, 6), 2)},
      {"random", RandomBytes(20000, 7)},
      {"random_small_alphabet", RandomBytes(30000, 8, 3)},
      {"blank_text", Repeat(Text("  hello,  world   "), 400)},
      {"byte_ramp",
       [] {
         Bytes b(256 * 40);
         for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i);
         return b;
       }()},
      {"wrap_4080", Concat(RandomBytes(4080, 9), Bytes(100, ' '))},
      {"wrap_4096", Concat(RandomBytes(4096, 10), Bytes(100, ' '))},
      {"long_mixed",
       Concat(Repeat(RandomBytes(700, 11, 16), 40), RandomBytes(9000, 12))},
  };
}

// Real Windows programs nobody here wrote: Wine's own i386 DLLs, where
// Wine is installed. Small ones, picked by name.
inline const char* kWineDllDir = "/usr/lib/i386-linux-gnu/wine/i386-windows/";
inline std::vector<std::string> WineDlls() {
  return {"lz32.dll", "version.dll", "kernel32.dll"};
}

}  // namespace kld::test

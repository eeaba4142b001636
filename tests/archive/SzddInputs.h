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

// Bytes shaped like a Windows program, the same on every machine: code
// made of common instruction patterns with a few hot operands, calls
// through a small import table, name tables, relocation blocks of rising
// offsets, zero padding and tables of small numbers.
inline Bytes SyntheticProgram(size_t n, unsigned seed) {
  static const char* const kNames[] = {
      "GetProcAddress", "LoadLibraryA", "CreateFileA", "ReadFile",
      "WriteFile",      "CloseHandle",  "GlobalAlloc", "GlobalFree",
      "lstrcpyA",       "wsprintfA",    "MessageBoxA", "SendMessageA",
      "KERNEL32.dll",   "USER32.dll",   "Comm",        "Reader"};
  std::mt19937 rng(seed);
  Bytes out;
  out.reserve(n + 4096);
  auto u32 = [&out](uint32_t v) {
    for (unsigned b = 0; b < 4; ++b)
      out.push_back(static_cast<uint8_t>(v >> (8 * b)));
  };
  const uint32_t imports = 0x10003000u + (rng() % 64) * 4;
  while (out.size() < n) {
    const unsigned kind = rng() % 16;
    if (kind < 10) {
      for (unsigned k = 200 + rng() % 1800; k > 0; --k) {
        switch (rng() % 12) {
          case 0:
            out.insert(out.end(), {0x55, 0x8B, 0xEC});
            break;
          case 1:
            out.push_back(0x8B);
            out.push_back(static_cast<uint8_t>(0x45 + 8 * (rng() % 4)));
            out.push_back(static_cast<uint8_t>(4 * (rng() % 8) - 8));
            break;
          case 2:
            out.push_back(0xE8);
            u32(static_cast<uint32_t>(rng() % 131072) - 65536u);
            break;
          case 3:
            out.insert(out.end(), {0xFF, 0x15});
            u32(imports + (rng() % 48) * 4);
            break;
          case 4:
            out.insert(out.end(), {0x83, 0xC4, 0x04});
            out.back() = static_cast<uint8_t>(4 * (1 + rng() % 4));
            break;
          case 5:
            out.push_back(0xC3);
            break;
          case 6:
            out.push_back(static_cast<uint8_t>(0x74 + rng() % 2));
            out.push_back(static_cast<uint8_t>(rng()));
            break;
          case 7:
            out.insert(out.end(), {0x6A, static_cast<uint8_t>(rng() % 16)});
            break;
          case 8:
            out.insert(out.end(), {0x33, 0xC0});
            break;
          case 9:
            out.insert(out.end(), {0x89, 0x45});
            out.push_back(static_cast<uint8_t>(0xF0 + 4 * (rng() % 4)));
            break;
          default:
            out.push_back(static_cast<uint8_t>(0x50 + rng() % 8));
            break;
        }
      }
    } else if (kind < 12) {
      for (unsigned k = 4 + rng() % 40; k > 0; --k) {
        const char* name = kNames[rng() % 16];
        out.insert(out.end(), {static_cast<uint8_t>(rng() % 4), 0});
        while (*name) out.push_back(static_cast<uint8_t>(*name++));
        out.push_back(0);
      }
    } else if (kind == 12) {
      uint32_t offset = rng() % 64;
      u32(0x1000u * (1 + rng() % 64));
      for (unsigned k = 8 + rng() % 200; k > 0; --k) {
        offset += 1 + rng() % 40;
        out.push_back(static_cast<uint8_t>(offset));
        out.push_back(static_cast<uint8_t>(0x30 | ((offset >> 8) & 0x0F)));
      }
    } else if (kind == 13) {
      out.insert(out.end(), 16 * (1 + rng() % 64), 0);
    } else {
      for (unsigned k = 16 + rng() % 256; k > 0; --k) u32(rng() % 300);
    }
  }
  out.resize(n);
  return out;
}

// Lines of words with a few words much more common than the rest, CR LF
// line ends and indentation, the same on every machine.
inline Bytes SyntheticText(size_t n, unsigned seed) {
  static const char* const kWords[] = {
      "the",     "reader",  "card",   "of",      "and",    "to",      "is",
      "driver",  "port",    "serial", "setup",   "file",   "Windows", "install",
      "if",      "not",     "a",      "version", "system", "for",     "with",
      "mouse",   "command", "answer", "status",  "value",  "key",     "buffer",
      "timeout", "return",  "error",  "data"};
  constexpr unsigned kCount = sizeof kWords / sizeof kWords[0];
  std::mt19937 rng(seed);
  std::string text;
  text.reserve(n + 64);
  while (text.size() < n) {
    text.append(2 * (rng() % 4), ' ');
    for (unsigned w = 3 + rng() % 10; w > 0; --w) {
      // Skewed: word k is picked about twice as often as word 2k. One draw
      // a statement: the order within an expression is the compiler's.
      const unsigned spread = 1 + rng() % kCount;
      text += kWords[rng() % spread];
      text += w > 1 ? " " : (rng() % 3 ? ".\r\n" : ",\r\n");
    }
    if (rng() % 8 == 0) text += "\r\n";
  }
  text.resize(n);
  return Text(text);
}

// Files of the source tree the encoder's output is recorded for: every
// fuzz seed and fixture (relative to the source folder).
inline std::vector<std::string> RecordedFiles() {
  return {"fuzz/corpus/FuzzArchive/base.exe",
          "fuzz/corpus/FuzzArchive/cut-in-data.exe",
          "fuzz/corpus/FuzzArchive/lf-id.exe",
          "fuzz/corpus/FuzzIni/system-ini",
          "fuzz/corpus/FuzzIni/win-ini-lf",
          "fuzz/corpus/FuzzLineList/ini",
          "fuzz/corpus/FuzzLineList/line-ends",
          "fuzz/corpus/FuzzSzdd/hello",
          "fuzz/corpus/FuzzSzdd/plain",
          "fuzz/corpus/FuzzSzdd/szdd-cut.bin",
          "fuzz/corpus/FuzzSzdd/szdd-huge-length.bin",
          "fuzz/corpus/FuzzSzdd/szdd-sound.bin",
          "fuzz/corpus/FuzzSzdd/szdd-wrong-signature.bin",
          "fuzz/corpus/FuzzText/date-only",
          "fuzz/corpus/FuzzText/escapes",
          "fuzz/corpus/FuzzText/row",
          "fuzz/corpus/FuzzText/stamp",
          "fuzz/corpus/FuzzText/switches",
          "fuzz/corpus/FuzzVersionResource/ne-version-3.10.0.103-lang-0407.exe",
          "fuzz/corpus/FuzzVersionResource/pe32-rcdata-no-version.dll",
          "fuzz/corpus/FuzzVersionResource/pe32-version-4.0.1.2-lang-0407.dll",
          "fuzz/corpus/FuzzVersionResource/pe64-version-4.0.1.2-lang-0407.dll",
          "tests/fixtures/hostile/cut-in-end-tag.exe",
          "tests/fixtures/hostile/cut-in-header.exe",
          "tests/fixtures/hostile/cut-in-id.exe",
          "tests/fixtures/hostile/cut-in-marker.exe",
          "tests/fixtures/hostile/id-case.exe",
          "tests/fixtures/hostile/make_hostile.sh",
          "tests/fixtures/ne/make_fixtures.sh",
          "tests/fixtures/ne/make_ne_version.py",
          "tests/fixtures/szdd/settings.bi_",
          "tests/fixtures/szdd/settings.bin"};
}

// Generated inputs the encoder's output is recorded for: large enough to
// be cut into many pieces, with sizes just off the powers of two.
inline std::vector<SzddInput> RecordedLargeInputs() {
  const Bytes program = SyntheticProgram(3000017, 21);
  std::vector<SzddInput> inputs = {
      {"program_3m", program},
      {"text_2m", SyntheticText(2000003, 22)},
      {"random_1m", RandomBytes(1048583, 23)},
      {"random_2_letters_600k", RandomBytes(600001, 24, 2)},
      {"random_4_letters_600k", RandomBytes(600011, 25, 4)},
      {"zeros_1m", Bytes(1 << 20, 0)},
      {"mix_4m",
       Concat(Concat(SyntheticProgram(1500000, 26), RandomBytes(500000, 27)),
              Concat(SyntheticText(1000000, 28), Bytes(1000000, 0)))},
      // Long stretches where some match from before always reaches past.
      {"zeros_2500k_then_program",
       Concat(Bytes(2500000, 0), SyntheticProgram(500000, 29))},
      {"random_2_letters_2m", RandomBytes(2000003, 30, 2)},
  };
  for (size_t size : {size_t{65535}, size_t{65536}, size_t{65537},
                      size_t{131090}, size_t{262143}, size_t{1048593}})
    inputs.push_back({"program_prefix_" + std::to_string(size),
                      Bytes(program.begin(), program.begin() + size)});
  return inputs;
}

// Real Windows programs nobody here wrote: Wine's own i386 DLLs, where
// Wine is installed. Small ones, picked by name.
inline const char* kWineDllDir = "/usr/lib/i386-linux-gnu/wine/i386-windows/";
inline std::vector<std::string> WineDlls() {
  return {"lz32.dll", "version.dll", "kernel32.dll"};
}

}  // namespace kld::test

// Compresses or expands one file with our SZDD codec, for checks by hand and
// for oracles that run outside programs (Wine's expand.exe, LZ32):
//
//   szdd_tool c IN OUT [LASTCHAR]   compress
//   szdd_tool x IN OUT              expand (data without signature is copied)
//
// Exit status: 0 done, 1 bad stream or I/O failure, 2 usage.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "szdd/Szdd.h"

namespace {

bool Write(const char* path, const std::vector<uint8_t>& data) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(data.data()),
          static_cast<std::streamsize>(data.size()));
  return static_cast<bool>(f);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 ||
      (std::string(argv[1]) != "c" && std::string(argv[1]) != "x")) {
    std::fprintf(stderr, "usage: %s c|x IN OUT [LASTCHAR]\n", argv[0]);
    return 2;
  }
  std::ifstream f(argv[2], std::ios::binary);
  if (!f) {
    std::fprintf(stderr, "cannot open %s\n", argv[2]);
    return 1;
  }
  const std::vector<uint8_t> in((std::istreambuf_iterator<char>(f)), {});
  std::vector<uint8_t> out;
  if (argv[1][0] == 'c') {
    const uint8_t last = argc > 4 ? static_cast<uint8_t>(argv[4][0]) : 0;
    out = kld::szdd::Compress(in.data(), in.size(), last);
  } else {
    switch (kld::szdd::Expand(in.data(), in.size(), out)) {
      case kld::szdd::ExpandStatus::kOk:
        break;
      case kld::szdd::ExpandStatus::kNotSzdd:
        out = in;
        break;
      case kld::szdd::ExpandStatus::kBadHeader:
        std::fprintf(stderr, "%s: bad SZDD header\n", argv[2]);
        return 1;
      case kld::szdd::ExpandStatus::kCutStream:
        std::fprintf(stderr, "%s: SZDD data cut short\n", argv[2]);
        return 1;
    }
  }
  if (!Write(argv[3], out)) {
    std::fprintf(stderr, "cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}

// What the card-program stand-ins share: the machine they run on and a
// bounded life, so that a test that fails never leaves one behind for long.
#pragma once

#include <strings.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace kld::standin {

// The prefix of the machine: WINEPREFIX when set, else the part of the own
// file's path in front of "/drive_c/" (stand-ins are copied into the
// machine before they are started).
inline std::string MachinePrefix() {
  if (const char* prefix = std::getenv("WINEPREFIX")) {
    if (*prefix) return prefix;
  }
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "";
  std::string path(self, static_cast<size_t>(n));
  size_t at = path.find("/drive_c/");
  return at == std::string::npos ? "" : path.substr(0, at);
}

inline bool HasWord(int argc, char** argv, const char* word) {
  for (int i = 1; i < argc; ++i) {
    if (strcasecmp(argv[i], word) == 0) return true;
  }
  return false;
}

// Stand-ins end on their own after this long, so that a test that fails
// never leaves one running for good; longer than any test waits for one.
constexpr std::chrono::minutes kLifetime{5};

}  // namespace kld::standin

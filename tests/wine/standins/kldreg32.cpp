// The registration companion, reduced to its answer: it writes "OK" to
// WIN.INI [KLDSCARD] KLDREG32 and leaves its command word in the trail.
// "silent" in KLD_STANDIN_COMPANION makes it give no answer at all.
#include <cstdlib>
#include <cstring>
#include <string>

#include "Trail.h"

int main() {
  std::string word = standin::CommandTail();
  standin::Trail("KLDREG32", word.c_str());
  const char* mode = std::getenv("KLD_STANDIN_COMPANION");
  if (mode != nullptr && std::strcmp(mode, "silent") == 0) return 0;
  WriteProfileStringA("KLDSCARD", "KLDREG32", "OK");
  WriteProfileStringA(nullptr, nullptr, nullptr);
  return 0;
}

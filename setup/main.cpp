// Inst7316.exe / setupkld.exe: the setup program.
#include <cstdio>

#include "platform/PlatformFactory.h"
#include "setup/MainLine.h"

int main() {
  std::string error;
  std::unique_ptr<kld::Platform> platform = kld::MakeSystemPlatform(error);
  if (!platform) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  kld::RunContext ctx(*platform);
  kld::StartUp(ctx);
  return kld::RunMainLine(ctx);
}

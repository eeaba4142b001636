// Inst7316.exe / setupkld.exe: the setup program.

#include "platform/PlatformFactory.h"
#include "setup/MainLine.h"

int main() {
  std::unique_ptr<kld::Platform> platform = kld::MakeSystemPlatformOrSayWhy();
  if (!platform) return 1;
  kld::RunContext ctx(*platform);
  kld::StartUp(ctx);
  return kld::RunMainLine(ctx);
}

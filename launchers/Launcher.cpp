// KLD_NOMS.EXE and KLD_UNIN.EXE: start the setup program in the current
// directory with one fixed command word. The command line is a build
// setting (KLD_LAUNCH_COMMAND); nothing else differs between the two.

#include "platform/PlatformFactory.h"
#include "support/FileHelpers.h"
#include "support/Launch.h"

#ifndef KLD_LAUNCH_COMMAND
#error "KLD_LAUNCH_COMMAND names the command line this launcher starts"
#endif

int main() {
  std::unique_ptr<kld::Platform> platform = kld::MakeSystemPlatformOrSayWhy();
  if (!platform) return 1;
  // The bare name: the current directory only; hidden files count as absent.
  if (kld::FileExists(*platform, "setupkld.exe")) {
    // Started and left alone: a setup that cannot start has nobody to tell.
    static_cast<void>(kld::RunProgram(*platform, KLD_LAUNCH_COMMAND));
  } else {
    platform->UiMessageBox("SETUPKLD.EXE not found!", "KALDORAN", 16);
  }
  return 0;
}

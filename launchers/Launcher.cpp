// KLD_NOMS.EXE and KLD_UNIN.EXE: start the setup program in the current
// directory with one fixed command word. The command line is a build
// setting (KLD_LAUNCH_COMMAND); nothing else differs between the two.
//
// On Windows the setup runs alongside and the launcher ends at once. On the
// host the setup runs in the launcher's place, so that it keeps the terminal
// it asks its questions on and the launcher's caller gets its exit code.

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
    // Handed over (or, on Windows, started and left alone): a setup that
    // cannot start has nobody to tell.
    static_cast<void>(
        platform->ProgramHandOver(KLD_LAUNCH_COMMAND, kld::kShowNormal));
  } else {
    platform->UiMessageBox("SETUPKLD.EXE not found!", "KALDORAN", 16);
  }
  return 0;
}

// KLDREG32.EXE: the registration companion. The setup starts it with one
// command word and leaves the texts it needs in WIN.INI [KLDSCARD]; it makes
// the registry entries and answers through the key KLDREG32 ("OK" or what
// went wrong).
#include <memory>
#include <string>
#include <vector>

#include "companion/Registration.h"
#include "platform/PlatformFactory.h"
#include "support/Profile.h"
#include "support/Switches.h"
#include "support/SystemFacts.h"
#ifdef _WIN32
#include "companion/RegistryWin32.h"
#else
#include "companion/RegistryFile.h"
#include "companion/WineRegistry.h"
#endif

int main() {
  std::unique_ptr<kld::Platform> platform = kld::MakeSystemPlatformOrSayWhy();
  if (!platform) return 1;
  kld::CountedString programDir, windowsDir;
  kld::InitStartupPaths(*platform, programDir, windowsDir);
  const kld::CountedString winIni = windowsDir + "WIN.INI";
  std::vector<kld::CountedString> words =
      kld::SplitCommandWords(platform->SysCommandTail());

  auto readKey = [&](const std::string& key) {
    return kld::ProfileRead(*platform, winIni, "KLDSCARD", key, "").str();
  };
#ifdef _WIN32
  kld::companion::RegistryWin32 registry;
  kld::companion::RegistryStore& store = registry;
#else
  // A Wine prefix keeps its registry beside drive_c; Wine edits it. A tree
  // without one (or without Wine) gets the entries as a file for regedit.
  std::string prefix = platform->SysSetting("WINEPREFIX");
  if (prefix.empty()) prefix = platform->SysSetting("HOME") + "/.wine";
  std::string wine = platform->SysSetting("KLD_WINE");
  if (wine.empty()) wine = "wine";
  std::unique_ptr<kld::companion::RegistryStore> chosen;
  if (prefix[0] == '/' && kld::companion::HasWineRegistry(prefix) &&
      kld::companion::ProgramAtHand(wine, platform->SysSetting("PATH"))) {
    chosen = std::make_unique<kld::companion::WineRegistry>(
        *platform, windowsDir + "KLDWINE.REG",
        [&](const std::vector<std::string>& wineWords, std::string& output) {
          return kld::companion::RunWine(wine, prefix, wineWords, output);
        });
  } else {
    chosen = std::make_unique<kld::companion::RegistryFile>(
        *platform, windowsDir + "KLDREG32.REG");
  }
  kld::companion::RegistryStore& store = *chosen;
#endif
  std::string answer = words.empty()
                           ? std::string("missing command word")
                           : kld::companion::Register(words[0].str(), readKey,
                                                      windowsDir.str(), store);
  // An answer that cannot be written reaches the setup as no answer, which
  // it reports as a failed registration.
  static_cast<void>(
      kld::ProfileWrite(*platform, winIni, "KLDSCARD", "KLDREG32", answer));
  return answer == "OK" ? 0 : 1;
}

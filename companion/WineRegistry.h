// The host build's registry when the machine is a Wine prefix with a
// registry of its own and Wine is at hand: the prefix's registry, changed
// through Wine's reg tool. The changes of one command are gathered as a
// REGEDIT4 file (new values, "[-key]" for a key taken away, "name"=- for a
// value) that `$KLD_WINE reg import` takes in with the same WINEPREFIX, so
// that Wine's uninstaller lists the drivers as Windows' would. (Wine's
// regedit ends with 0 whether or not it imported anything; reg tells.)
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "companion/RegistryStore.h"
#include "platform/Platform.h"
#include "support/CountedString.h"

namespace kld::companion {

// Runs Wine with these words (e.g. {"reg", "import", "C:\\X.REG"}) on the
// machine's prefix and waits for it; its exit code, or -1 when it could not
// be run or did not end. `output` receives its standard output.
using WineRunner = std::function<int(const std::vector<std::string>& words,
                                     std::string& output)>;

class WineRegistry : public RegistryStore {
 public:
  // importFile: a Windows path on the machine for the file handed to Wine,
  // there only while Wine reads it.
  WineRegistry(Platform& platform, const CountedString& importFile,
               WineRunner wine);

  bool SetValue(const std::string& key, const std::string& name,
                const std::string& value) override;
  bool DeleteKey(const std::string& key) override;
  // Asks Wine at the commit, once the changes before it are in, whether
  // the key holds anything.
  bool DeleteKeyIfEmpty(const std::string& key) override;
  bool DeleteValue(const std::string& key, const std::string& name) override;
  // Imports the gathered changes; false when Wine did not take them all.
  bool Commit() override;

 private:
  struct Step {
    std::string text;         // REGEDIT4 lines, each ended
    std::string removeEmpty;  // or: a key to remove when empty
  };
  // The REGEDIT4 lines being gathered (a new step after a removal that
  // waits for an answer).
  std::string& Lines();
  bool Import(const std::string& lines);
  bool HoldsAnything(const std::string& key, bool& holds);

  Platform& platform_;
  CountedString importFile_;
  WineRunner wine_;
  std::vector<Step> steps_;
  std::string openKey_;  // the key whose header the lines end under
};

// Whether the host folder `prefix` is a Wine prefix with a registry of its
// own (system.reg or user.reg beside drive_c).
bool HasWineRegistry(const std::string& prefix);
// Whether `program` can be run: a path that names a runnable file, or a
// bare name found on `searchPath` (PATH's form, folders separated by ':').
bool ProgramAtHand(const std::string& program, const std::string& searchPath);
// Runs `wine` with words on the prefix (WINEPREFIX set, standard input and
// error closed to it), as a WineRunner does.
int RunWine(const std::string& wine, const std::string& prefix,
            const std::vector<std::string>& words, std::string& output);

}  // namespace kld::companion

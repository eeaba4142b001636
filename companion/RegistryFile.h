// The host build's registry: a REGEDIT4 file that holds the entries the
// companion has made, ready for `regedit KLDREG32.REG`. It is removed when
// the last entry is.
#pragma once

#include <map>
#include <string>

#include "companion/RegistryStore.h"
#include "platform/Platform.h"
#include "support/CountedString.h"

namespace kld::companion {

class RegistryFile : public RegistryStore {
 public:
  // path: a Windows path on the machine, e.g. C:\WINDOWS\KLDREG32.REG.
  RegistryFile(Platform& platform, const CountedString& path);

  bool SetValue(const std::string& key, const std::string& name,
                const std::string& value) override;
  bool DeleteKey(const std::string& key) override;
  bool DeleteKeyIfEmpty(const std::string& key) override;
  bool DeleteValue(const std::string& key, const std::string& name) override;
  bool Commit() override;

  // The file's text for the current entries ("" when there are none).
  std::string Text() const;
  // False when an existing file could not be read back.
  bool Loaded() const { return loaded_; }

 private:
  void Load();

  Platform& platform_;
  CountedString path_;
  bool loaded_ = true;
  // Keys (without the HKEY_LOCAL_MACHINE root) in order, with their values.
  std::map<std::string, std::map<std::string, std::string>> keys_;
};

// REGEDIT4 string escapes: backslash and double quote.
std::string RegQuote(const std::string& text);

}  // namespace kld::companion

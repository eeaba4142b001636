// Where the registration companion makes its entries: the Windows registry
// (Windows build); on the host, the registry of a Wine prefix through Wine,
// or a REGEDIT4 file in the Windows directory that regedit can import.
#pragma once

#include <string>

namespace kld::companion {

class RegistryStore {
 public:
  virtual ~RegistryStore() = default;
  // key: a full path below HKEY_LOCAL_MACHINE, e.g. "Software\\Microsoft\\...".
  [[nodiscard]] virtual bool SetValue(const std::string& key,
                                      const std::string& name,
                                      const std::string& value) = 0;
  // Removes the key with all its values and subkeys; true when it is gone.
  [[nodiscard]] virtual bool DeleteKey(const std::string& key) = 0;
  // Removes the key when it has neither values nor subkeys.
  [[nodiscard]] virtual bool DeleteKeyIfEmpty(const std::string& key) = 0;
  // Removes one value; true when it is gone.
  [[nodiscard]] virtual bool DeleteValue(const std::string& key,
                                         const std::string& name) = 0;
  // Makes the changes durable; false when they could not be kept.
  [[nodiscard]] virtual bool Commit() = 0;
};

}  // namespace kld::companion

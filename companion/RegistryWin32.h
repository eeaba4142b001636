// The Windows build's registry: HKEY_LOCAL_MACHINE itself.
#pragma once

#include "companion/RegistryStore.h"

namespace kld::companion {

class RegistryWin32 : public RegistryStore {
 public:
  bool SetValue(const std::string& key, const std::string& name,
                const std::string& value) override;
  bool DeleteKey(const std::string& key) override;
  bool DeleteKeyIfEmpty(const std::string& key) override;
  bool DeleteValue(const std::string& key, const std::string& name) override;
  bool Commit() override { return true; }  // every call is already durable
};

}  // namespace kld::companion

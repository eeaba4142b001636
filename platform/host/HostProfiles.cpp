// Private profiles through the host's INI engine, on the resolved file,
// with the platform's own store of parsed files.
#include "platform/host/HostState.h"

namespace kld {

std::string HostPlatform::ProfileGet(const std::string& file,
                                     const std::string& section,
                                     const std::string& key,
                                     const std::string& defaultValue,
                                     uint32_t bufferSize) {
  return state_->profiles.Get(state_->paths.HostPathOf(file), section, key,
                              defaultValue, bufferSize);
}

bool HostPlatform::ProfilePut(const std::string& file,
                              const std::string& section, const char* key,
                              const char* value) {
  std::string host = state_->paths.HostPathOf(file);
  if (host.empty()) return false;
  return state_->profiles.Put(host, section, key, value);
}

}  // namespace kld

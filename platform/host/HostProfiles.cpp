// Private profiles through the host's INI engine, with the platform's own
// store of parsed files, on the file's place in the drive: a link there is
// followed inside the drive (the file it names is edited, the link stays),
// never to make a new file and never out of it.
#include <sys/stat.h>

#include "ini/Lookup.h"
#include "platform/host/HostState.h"

namespace kld {

std::string HostPlatform::ProfileGet(const std::string& file,
                                     const std::string& section,
                                     const std::string& key,
                                     const std::string& defaultValue,
                                     uint32_t bufferSize) {
  host::Location at = state_->paths.Resolve(file, true);
  // Nothing but a regular file is opened (a device could block or answer).
  if (at.error || !at.exists || at.name.empty() ||
      !S_ISREG(at.seen.st.st_mode)) {
    return ini::Lookup(nullptr, section, key, defaultValue, bufferSize);
  }
  return state_->profiles.GetAt(at.DirFd(), at.name, at.hostPath, section, key,
                                defaultValue, bufferSize);
}

bool HostPlatform::ProfilePut(const std::string& file,
                              const std::string& section, const char* key,
                              const char* value) {
  host::Location at = state_->paths.Resolve(file, true);
  if (at.error || !at.writable || at.name.empty() ||
      (at.exists ? !S_ISREG(at.seen.st.st_mode) : at.throughLink)) {
    return false;
  }
  bool folderChanged = false;
  bool done = state_->profiles.PutAt(at.DirFd(), at.name, at.hostPath, section,
                                     key, value, &folderChanged);
  if (folderChanged) state_->paths.Changed(at);
  return done;
}

}  // namespace kld

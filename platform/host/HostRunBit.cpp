// The run permission of a host file: Windows has none, but a setup file
// placed on a host machine must stay startable from a Linux shell.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/host/HostState.h"

namespace kld {

bool HostPlatform::DosCopyRunBit(const std::string& from,
                                 const std::string& to) {
  const std::string source =
      state_->paths.HostPathOf(state_->paths.AbsoluteWindowsPath(from));
  const std::string target =
      state_->paths.HostPathOf(state_->paths.AbsoluteWindowsPath(to));
  struct stat st;
  if (source.empty() || target.empty() || stat(source.c_str(), &st) != 0) {
    return false;
  }
  // Never through a link: the target is a file this run has just written.
  const int fd = open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat there;
  bool ok = fstat(fd, &there) == 0 && S_ISREG(there.st_mode);
  const mode_t run = S_IXUSR | S_IXGRP | S_IXOTH;
  const mode_t wanted = (there.st_mode & ~run & 07777) | (st.st_mode & run);
  if (ok && wanted != (there.st_mode & 07777)) ok = fchmod(fd, wanted) == 0;
  close(fd);
  return ok;
}

}  // namespace kld

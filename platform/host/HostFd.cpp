/*
 * Opens first and then checks the descriptor with fstat, so the file judged is the one opened even
 * if the name changes meanwhile.
 */
#include "platform/host/HostFd.h"

#include <errno.h>
#include <fcntl.h>

namespace kld::host {

int OpenRegularAt(int dirFd, const std::string& name, int flags, mode_t mode,
                  struct stat* st) {
  int fd = openat(dirFd, name.c_str(),
                  flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
  if (fd < 0) return -1;
  struct stat own;
  struct stat& opened = st ? *st : own;
  if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) ||
      fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    close(fd);
    // Set after close, which may itself change errno.
    errno = EACCES;
    return -1;
  }
  return fd;
}

}  // namespace kld::host

// The machine lock on the host: a lock file in the prefix, held with flock.
// The kernel lets go of it when its holder ends, however it ends.
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/host/HostFd.h"
#include "platform/host/HostState.h"

namespace kld {

namespace {
// Beside Wine's own files of the prefix, outside every drive.
constexpr const char* kLockFileName = "/.kld-machine.lock";
}  // namespace

HostPlatform::State::~State() {
  if (machineLock >= 0) close(machineLock);
}

bool HostPlatform::SysLockMachine() {
  if (state_->machineLock >= 0) return true;
  if (state_->config.prefix.empty()) return false;
  const std::string path = state_->config.prefix + kLockFileName;
  // Not inherited: a program we start must not keep the machine locked
  // after we have ended. Never through a link, and never a special file.
  const int fd = host::OpenRegularAt(AT_FDCWD, path, O_RDWR | O_CREAT, 0666);
  if (fd < 0) return false;
  // No message queue to serve here: the wait simply blocks.
  int result;
  do {
    result = flock(fd, LOCK_EX);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    close(fd);
    return false;
  }
  state_->machineLock = fd;
  return true;
}

}  // namespace kld

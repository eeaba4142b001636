// The machine lock on the host: a lock file in the prefix, held with flock.
// The kernel lets go of it when its holder ends, however it ends.
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/host/HostFd.h"
#include "platform/host/HostState.h"

namespace kld {

namespace {
// Beside Wine's own files of the prefix, outside every drive.
constexpr const char* kLockFileName = "/.kld-machine.lock";

// What stands at the lock's path instead of a lock file, when it is not
// one: a link (never followed: it could lead anywhere), a folder, a FIFO,
// a device or socket. "" for a regular file or nothing.
std::string NotALockFile(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return "";
  if (S_ISLNK(st.st_mode)) return "it is a symbolic link";
  if (S_ISDIR(st.st_mode)) return "it is a folder";
  if (S_ISFIFO(st.st_mode)) return "it is a FIFO";
  if (!S_ISREG(st.st_mode)) return "it is not a regular file";
  return "";
}

void SayUnusable(const std::string& path, const std::string& what) {
  std::fprintf(stderr, "the machine lock %s cannot be used: %s\n", path.c_str(),
               what.c_str());
}

// Whether the lock file can serve, saying why not when it cannot; `fd`
// then holds it open (made when `make`; when only asked, a lock file not
// there yet is fine where the machine's folder takes a new file). Read-only
// is enough for flock, so a lock file another user made (the machine's
// owner) serves every user of the machine. Not inherited: a program we
// start must not keep the machine locked after we have ended. Never
// through a link, and never a special file.
bool LockFileServes(const std::string& prefix, bool make, host::UniqueFd& fd) {
  if (prefix.empty()) {
    std::fprintf(stderr,
                 "the machine lock cannot be used: no machine folder\n");
    return false;
  }
  const std::string path = prefix + kLockFileName;
  struct stat st;
  fd = host::UniqueFd(host::OpenRegularAt(
      AT_FDCWD, path, O_RDONLY | (make ? O_CREAT : 0), 0666, &st));
  if (!fd.Ok()) {
    const int error = errno;
    const std::string what = NotALockFile(path);
    if (!make && what.empty() && error == ENOENT) {
      if (faccessat(AT_FDCWD, prefix.c_str(), W_OK | X_OK, AT_EACCESS) == 0)
        return true;
      SayUnusable(path, std::strerror(errno));
      return false;
    }
    SayUnusable(path, what.empty() ? std::strerror(error) : what);
    return false;
  }
  // A lock file that shares its file with another name would lock that
  // file too, and wait on whoever holds it.
  if (st.st_nlink > 1) {
    fd.Reset();
    SayUnusable(path, "it has other links (a hard link)");
    return false;
  }
  return true;
}

}  // namespace

HostPlatform::State::~State() {
  // On the disk before the next setup may start.
  profiles.SyncFolders();
  if (machineLock >= 0) close(machineLock);
}

// A lock that cannot be held is said on standard error: the run then ends
// before it changes anything, as on any other machine it cannot use.
bool HostPlatform::SysLockMachine() {
  const host::StepEnds stepEnds(state_->profiles, state_->paths);
  if (state_->machineLock >= 0) return true;
  host::UniqueFd fd;
  if (!LockFileServes(state_->config.prefix, true, fd)) return false;
  int result = flock(fd.Get(), LOCK_EX | LOCK_NB);
  if (result != 0 && errno == EWOULDBLOCK) {
    // Once, before the wait: the run may stand still for a long time.
    std::fprintf(stderr,
                 "waiting for another setup on this machine to finish\n");
    std::fflush(stderr);
    // No message queue to serve here: the wait simply blocks.
    do {
      result = flock(fd.Get(), LOCK_EX);
    } while (result != 0 && errno == EINTR);
  }
  if (result != 0) {
    SayUnusable(state_->config.prefix + kLockFileName, std::strerror(errno));
    return false;
  }
  state_->machineLock = fd.Release();
  return true;
}

// Asked without waiting, taking or making anything: what SysLockMachine
// would meet, said the same way.
bool HostPlatform::SysMayLockMachine() {
  if (state_->machineLock >= 0) return true;
  host::UniqueFd fd;
  return LockFileServes(state_->config.prefix, false, fd);
}

}  // namespace kld

#include "platform/host/HostFd.h"

#include <errno.h>
#include <fcntl.h>

#include <vector>

namespace kld::host {

int OpenRegularAt(int dirFd, const std::string& name, int flags, mode_t mode,
                  struct stat* st) {
  int fd = openat(dirFd, name.c_str(),
                  flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
  if (fd < 0) return -1;
  struct stat own;
  struct stat& opened = st ? *st : own;
  // O_NONBLOCK stays set: it has no effect on the reads and writes of a
  // regular file, and only a regular file is kept.
  if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
    close(fd);
    errno = EACCES;
    return -1;
  }
  return fd;
}

namespace {

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool CopyBytes(int from, int to) {
  std::vector<char> buffer(1 << 16);
  off_t at = 0;
  for (;;) {
    const ssize_t got = pread(from, buffer.data(), buffer.size(), at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    ssize_t done = 0;
    while (done < got) {
      const ssize_t put =
          write(to, buffer.data() + done, static_cast<size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return false;
      done += put;
    }
    at += got;
  }
}

}  // namespace

int OwnCopyAt(int dirFd, const std::string& name, const struct stat& file,
              bool keepBytes) {
  struct stat seen;
  UniqueFd source(OpenRegularAt(dirFd, name, O_RDONLY, 0, &seen));
  if (!source.Ok()) return -1;
  if (!SameFile(seen, file)) {
    errno = EBUSY;
    return -1;
  }
  // Only this service makes the name, and one setup at a time runs on a
  // machine: one that is there was left by a run that was stopped.
  const std::string temp = "." + name + ".kld-own";
  unlinkat(dirFd, temp.c_str(), 0);
  UniqueFd copy(openat(dirFd, temp.c_str(),
                       O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                       0600));
  if (!copy.Ok()) return -1;
  // The owner stays where this user may give it (root may); elsewhere the
  // copy is this user's, as every file the run makes. Mode and times stay.
  const bool owned = fchown(copy.Get(), seen.st_uid, seen.st_gid) == 0;
  static_cast<void>(owned);
  const struct timespec times[2] = {seen.st_atim, seen.st_mtim};
  struct stat now;
  bool ok = (!keepBytes || CopyBytes(source.Get(), copy.Get())) &&
            fchmod(copy.Get(), seen.st_mode & 07777) == 0 &&
            futimens(copy.Get(), times) == 0 && fsync(copy.Get()) == 0 &&
            // Still the file that was copied: another program's new file
            // in its place is not overwritten with the old bytes.
            fstatat(dirFd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
            SameFile(now, seen) &&
            renameat(dirFd, temp.c_str(), dirFd, name.c_str()) == 0;
  if (!ok) {
    const int error = errno;
    unlinkat(dirFd, temp.c_str(), 0);
    errno = error;
    return -1;
  }
  return copy.Release();
}

}  // namespace kld::host

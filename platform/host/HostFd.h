// File descriptors: one that closes itself, and the open every service
// uses for the files of the machine.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <string>

namespace kld::host {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = other.Release();
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int Get() const { return fd_; }
  bool Ok() const { return fd_ >= 0; }
  int Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void Reset() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  // Closes it now, telling whether the close went well (a write that the
  // file system could only report at the close fails there).
  [[nodiscard]] bool Close() { return close(Release()) == 0; }

 private:
  int fd_ = -1;
};

// Opens name in the folder dirFd with flags (and mode, when it creates),
// never following a link there and never waiting: a FIFO or a device would
// block an open. Anything but a regular file is closed again and refused
// with EACCES; a link gives ELOOP. The descriptor keeps O_NONBLOCK, which a
// regular file's reads and writes ignore. st (when given) receives its
// stat. -1 with errno on failure.
int OpenRegularAt(int dirFd, const std::string& name, int flags,
                  mode_t mode = 0, struct stat* st = nullptr);

// A file with more than one link is never changed in place: the change
// would land in every file that shares it, outside the machine too. This
// replaces the regular file name in dirFd (seen as `file`) by a file of its
// own: a copy beside it, with its bytes when keepBytes (else empty), its
// mode, times and (where allowed) owner, flushed and renamed over the name
// in one step. The other names keep the old file. The copy's descriptor
// (read and write; its offset where the copy ended: callers read and write
// at positions of their own), or -1 with errno (EBUSY: the name no longer
// names that file).
int OwnCopyAt(int dirFd, const std::string& name, const struct stat& file,
              bool keepBytes);

}  // namespace kld::host

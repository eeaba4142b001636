// DOS file services on the host: handles, sharing, in-use files.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <utility>

#include "platform/host/Cp1252.h"
#include "platform/host/DosTime.h"
#include "platform/host/HandleIo.h"
#include "platform/host/HostFd.h"
#include "platform/host/HostState.h"
#include "platform/host/InUse.h"

namespace kld {
namespace {

// A Windows disk has no write bit for others: the owner's decides.
bool IsReadOnly(const struct stat& st) { return (st.st_mode & S_IWUSR) == 0; }

bool InUseElsewhere(const host::Location& at) {
  return host::HeldByAnotherProcess(at.DirFd(), at.name, at.hostPath,
                                    at.seen.st.st_dev, at.seen.st.st_ino);
}

int32_t ErrorOfErrno(int error) {
  switch (error) {
    case ENOENT:
      return DosError::kFileNotFound;
    case ENOTDIR:
      return DosError::kPathNotFound;
    case EMFILE:
    case ENFILE:
      return DosError::kTooManyOpenFiles;
    case ETXTBSY:
    case EWOULDBLOCK:  // a lease another program holds
      return DosError::kSharingViolation;
    default:
      return DosError::kAccessDenied;
  }
}

bool IsRegular(const host::Location& at) {
  return at.exists && !at.name.empty() && S_ISREG(at.seen.st.st_mode);
}

// The file or link a name-changing service may act on: links are moved or
// removed themselves, never what they lead to.
bool IsFileOrLink(const host::Location& at) {
  return at.exists && !at.name.empty() &&
         (S_ISREG(at.seen.st.st_mode) || S_ISLNK(at.seen.st.st_mode));
}

// Splits an absolute Windows path into its folder and last name.
bool SplitLast(const std::string& absolute, std::string& folder,
               std::string& name) {
  size_t slash = absolute.rfind('\\');
  if (absolute.size() <= 3 || slash == std::string::npos) return false;
  folder = absolute.substr(0, slash == 2 ? 3 : slash);
  name = absolute.substr(slash + 1);
  return !name.empty();
}

// A file opened while it had other links gets a file of its own before its
// first change, which then lands in this name only. False when that cannot
// be done: the change fails then, as on a file that cannot be written.
bool OwnBeforeChange(host::HostPaths& paths, host::OpenFile& open) {
  if (!open.shared) return true;
  const int dir = open.folder->fd.Get();
  struct stat st;
  struct stat named;
  if (fstat(open.fd, &st) != 0 ||
      fstatat(dir, open.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
    return false;
  }
  const bool stillNamed =
      named.st_dev == st.st_dev && named.st_ino == st.st_ino;
  if (!stillNamed || st.st_nlink > 1) {
    // Another handle of ours gave the name its own file already: this one
    // writes there too, never into the file the other names keep. The
    // handle's position stays (it is the table's, not the descriptor's).
    host::UniqueFd own(
        stillNamed ? host::OwnCopyAt(dir, open.name, st, true)
        : named.st_nlink == 1
            ? host::OpenRegularAt(dir, open.name, O_RDWR, 0, nullptr)
            : -1);
    paths.Cache().Drop(*open.folder);
    if (!own.Ok() || fstat(own.Get(), &st) != 0 || st.st_nlink != 1) {
      return false;
    }
    close(open.fd);
    open.fd = own.Release();
    open.device = st.st_dev;
    open.inode = st.st_ino;
  }
  open.shared = false;
  open.folder.reset();
  return true;
}

}  // namespace

// Opens follow a link in the last place as long as it stays inside the
// drive. Anything but a regular file (a folder, FIFO, device, socket) is
// refused with kAccessDenied without being opened, so nothing can block.
FileHandle HostPlatform::DosOpen(const std::string& path, int dosMode) {
  int access = dosMode & 7;
  int sharing = dosMode & 0x70;
  if (access > 2 || sharing > DosMode::kDenyNone || (dosMode & ~0x77)) {
    return -DosError::kAccessDenied;
  }
  host::Location at = state_->paths.Resolve(path, true);
  if (at.error) return -at.error;
  if (!at.exists) return -DosError::kFileNotFound;
  if (!IsRegular(at)) return -DosError::kAccessDenied;
  const struct stat& st = at.seen.st;
  if (access != DosMode::kReadOnly && (!at.writable || IsReadOnly(st))) {
    return -DosError::kAccessDenied;
  }
  if (!state_->files.SharingAllows(st.st_dev, st.st_ino, access, sharing)) {
    return -DosError::kSharingViolation;
  }
  if (sharing == DosMode::kDenyAll && InUseElsewhere(at)) {
    return -DosError::kSharingViolation;
  }
  static const int kFlags[3] = {O_RDONLY, O_WRONLY, O_RDWR};
  struct stat opened;
  int fd = host::OpenRegularAt(at.DirFd(), at.name, kFlags[access], 0, &opened);
  if (fd < 0) return -ErrorOfErrno(errno);
  host::OpenFile file;
  file.fd = fd;
  file.access = access;
  file.sharing = sharing;
  file.device = opened.st_dev;
  file.inode = opened.st_ino;
  file.seenSize = opened.st_size;
  file.seenChange = opened.st_mtim;
  file.seenAtOpen = true;
  // Opening changes nothing yet (a dry run's view only asks whether it may).
  if (access != DosMode::kReadOnly && opened.st_nlink > 1) {
    file.shared = true;
    file.folder = at.chain.back();
    file.name = at.name;
  }
  return state_->files.Add(std::move(file));
}

// A file is only ever created under the name its path gives: a link in the
// last place is followed to an existing file inside the drive, never to
// make one (a dangling link is refused).
FileHandle HostPlatform::DosCreate(const std::string& path) {
  // A name found missing is made only while it still is (O_EXCL): one that
  // another program made since the folder was looked at (within the run
  // step) is looked at again, and emptied only as any existing file is.
  for (int look = 0;; ++look) {
    host::Location at = state_->paths.Resolve(path, true);
    if (at.error) return -at.error;
    if (!at.writable) return -DosError::kAccessDenied;
    if (at.exists) {
      const struct stat& st = at.seen.st;
      if (!IsRegular(at) || IsReadOnly(st) ||
          !state_->files.SharingAllows(st.st_dev, st.st_ino,
                                       DosMode::kReadWrite,
                                       DosMode::kCompatibility) ||
          InUseElsewhere(at)) {
        return -DosError::kAccessDenied;
      }
    } else if (at.throughLink) {
      return -DosError::kAccessDenied;
    }
    struct stat opened;
    int fd;
    if (at.exists) {
      // Emptied in place only when no other name shares the file; else the
      // name gets a new empty file and the others keep theirs.
      fd = host::OpenRegularAt(at.DirFd(), at.name, O_RDWR, 0, &opened);
      if (fd >= 0 && opened.st_nlink > 1) {
        const host::UniqueFd shared(fd);
        fd = host::OwnCopyAt(at.DirFd(), at.name, opened, false);
        if (fd >= 0 && fstat(fd, &opened) != 0) {
          close(fd);
          fd = -1;
        }
        state_->paths.Changed(at);
      } else if (fd >= 0 && ftruncate(fd, 0) != 0) {
        close(fd);
        fd = -1;
      } else if (fd >= 0) {
        state_->files.DropReadAhead(opened.st_dev, opened.st_ino);
        opened.st_size = 0;
      }
    } else {
      fd = host::OpenRegularAt(at.DirFd(), at.name, O_RDWR | O_CREAT | O_EXCL,
                               0666, &opened);
      if (fd >= 0) {
        state_->paths.Made(at, at.name);
      } else {
        state_->paths.Changed(at);
        if (errno == EEXIST && look == 0) continue;
      }
    }
    if (fd < 0) return -ErrorOfErrno(errno);
    host::OpenFile file;
    file.fd = fd;
    file.access = DosMode::kReadWrite;
    file.sharing = DosMode::kCompatibility;
    file.device = opened.st_dev;
    file.inode = opened.st_ino;
    file.seenSize = opened.st_size;
    file.seenChange = opened.st_mtim;
    file.seenAtOpen = true;
    return state_->files.Add(std::move(file));
  }
}

int32_t HostPlatform::DosRead(FileHandle file, void* buffer, int32_t count) {
  host::OpenFile* open = state_->files.Get(file);
  if (!open || !open->CanRead() || count < 0) return -1;
  return host::ReadAtPosition(*open, buffer, count);
}

int32_t HostPlatform::DosWrite(FileHandle file, const void* buffer,
                               int32_t count) {
  host::OpenFile* open = state_->files.Get(file);
  if (!open || !open->CanWrite() || count < 0) return -1;
  if (count > 0 && !OwnBeforeChange(state_->paths, *open)) return -1;
  const int32_t done = host::WriteAtPosition(*open, buffer, count);
  if (count > 0) state_->files.DropReadAhead(open->device, open->inode);
  return done;
}

int32_t HostPlatform::DosSeek(FileHandle file, int32_t offset, int origin) {
  host::OpenFile* open = state_->files.Get(file);
  if (!open) return -1;
  return host::MovePosition(*open, offset, origin);
}

bool HostPlatform::DosClose(FileHandle file) {
  return state_->files.Close(file);
}

// A link is removed itself; what it leads to stays.
bool HostPlatform::DosDelete(const std::string& path) {
  host::Location at = state_->paths.Resolve(path, false);
  if (at.error || !IsFileOrLink(at) || !at.writable) return false;
  const struct stat& st = at.seen.st;
  if (S_ISREG(st.st_mode) &&
      (IsReadOnly(st) || state_->files.AnyOpen(st.st_dev, st.st_ino) ||
       InUseElsewhere(at))) {
    return false;
  }
  bool done = unlinkat(at.DirFd(), at.name.c_str(), 0) == 0;
  if (done) {
    state_->paths.Removed(at);
  } else {
    state_->paths.Changed(at);
  }
  return done;
}

bool HostPlatform::DosRename(const std::string& from, const std::string& to) {
  std::string fromWin = state_->paths.AbsoluteWindowsPath(from);
  std::string toWin = state_->paths.AbsoluteWindowsPath(to);
  std::string folder, name;
  if (fromWin.empty() || toWin.empty() || fromWin[0] != toWin[0] ||
      !SplitLast(toWin, folder, name)) {
    return false;
  }
  host::Location source = state_->paths.Resolve(fromWin, false);
  if (source.error || !source.writable || !source.exists ||
      source.name.empty()) {
    return false;
  }
  const struct stat& st = source.seen.st;
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode)) {
    return false;
  }
  if (S_ISREG(st.st_mode) &&
      (state_->files.AnyOpen(st.st_dev, st.st_ino) || InUseElsewhere(source))) {
    return false;
  }
  host::Location target = state_->paths.Resolve(toWin, false);
  if (target.error || !target.writable || target.name.empty()) return false;
  std::string spelled = host::Utf8FromAnsi(name);
  bool done;
  if (target.exists) {
    // Only a change of letter case may land on an existing name.
    const struct stat& there = target.seen.st;
    if (there.st_dev != st.st_dev || there.st_ino != st.st_ino) return false;
    if (target.DirFd() == source.DirFd() && target.name == spelled) {
      return true;
    }
    done = renameat(source.DirFd(), source.name.c_str(), target.DirFd(),
                    spelled.c_str()) == 0;
  } else if (renameat2(source.DirFd(), source.name.c_str(), target.DirFd(),
                       spelled.c_str(), RENAME_NOREPLACE) == 0) {
    done = true;
  } else {
    // A file system without no-replace renames: the check above must do.
    done = (errno == EINVAL || errno == ENOSYS) &&
           renameat(source.DirFd(), source.name.c_str(), target.DirFd(),
                    spelled.c_str()) == 0;
  }
  if (done) {
    state_->paths.Removed(source);
    state_->paths.Made(target, spelled);
  } else {
    state_->paths.Changed(source);
    state_->paths.Changed(target);
  }
  return done;
}

// A link in `to`'s place is replaced itself, never the file it leads to.
bool HostPlatform::DosReplace(const std::string& from, const std::string& to) {
  std::string fromWin = state_->paths.AbsoluteWindowsPath(from);
  std::string toWin = state_->paths.AbsoluteWindowsPath(to);
  if (fromWin.empty() || toWin.empty() || fromWin[0] != toWin[0]) return false;
  host::Location source = state_->paths.Resolve(fromWin, false);
  if (source.error || !source.writable || !IsRegular(source)) return false;
  const struct stat& st = source.seen.st;
  if (state_->files.AnyOpen(st.st_dev, st.st_ino) || InUseElsewhere(source)) {
    return false;
  }
  host::Location target = state_->paths.Resolve(toWin, false);
  if (target.error || !target.writable || target.name.empty()) return false;
  if (target.exists) {
    const struct stat& there = target.seen.st;
    if (!IsFileOrLink(target)) return false;
    // Windows refuses to replace a read-only file, as it refuses to delete it.
    if (S_ISREG(there.st_mode) &&
        (IsReadOnly(there) ||
         state_->files.AnyOpen(there.st_dev, there.st_ino) ||
         InUseElsewhere(target))) {
      return false;
    }
  }
  bool done = renameat(source.DirFd(), source.name.c_str(), target.DirFd(),
                       target.name.c_str()) == 0;
  if (done) {
    state_->paths.Removed(source);
    state_->paths.Made(target, target.name);
  } else {
    state_->paths.Changed(source);
    state_->paths.Changed(target);
  }
  return done;
}

// As on Windows, a stamp is a change: it needs a handle open for writing.
bool HostPlatform::DosSetStamp(FileHandle file, uint32_t stamp) {
  host::OpenFile* open = state_->files.Get(file);
  time_t when = 0;
  if (!open || !open->CanWrite() || !host::TimeFromStamp(stamp, when) ||
      !OwnBeforeChange(state_->paths, *open)) {
    return false;
  }
  struct timespec times[2];
  times[0].tv_sec = when;
  times[0].tv_nsec = 0;
  times[1] = times[0];
  return futimens(open->fd, times) == 0;
}

bool HostPlatform::DosMakeDirectory(const std::string& path) {
  host::Location at = state_->paths.Resolve(path, false);
  if (at.error || at.exists || !at.writable) return false;
  bool done = mkdirat(at.DirFd(), at.name.c_str(), 0777) == 0;
  if (done) {
    state_->paths.Made(at, at.name);
  } else {
    state_->paths.Changed(at);
  }
  return done;
}

CalendarDate HostPlatform::DosGetDate() {
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  CalendarDate date;
  date.year = local.tm_year + 1900;
  date.month = local.tm_mon + 1;
  date.day = local.tm_mday;
  return date;
}

}  // namespace kld

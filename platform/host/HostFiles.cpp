// DOS file services on the host: handles, sharing, in-use files.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>

#include "platform/host/Cp1252.h"
#include "platform/host/DosTime.h"
#include "platform/host/HostState.h"
#include "platform/host/InUse.h"

namespace kld {
namespace {

// A Windows disk has no write bit for others: the owner's decides.
bool IsReadOnly(const struct stat& st) { return (st.st_mode & S_IWUSR) == 0; }

std::string Canonical(const std::string& hostPath) {
  char buffer[PATH_MAX];
  return realpath(hostPath.c_str(), buffer) ? buffer : hostPath;
}

bool InUseElsewhere(const std::string& hostPath, const struct stat& st) {
  return host::HeldByAnotherProcess(Canonical(hostPath), st.st_dev, st.st_ino);
}

std::string ParentOf(const std::string& hostPath) {
  size_t slash = hostPath.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : hostPath.substr(0, slash);
}

// File not found when the folder exists, path not found when it does not.
int32_t MissingError(const std::string& hostPath) {
  struct stat st;
  if (stat(ParentOf(hostPath).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    return DosError::kFileNotFound;
  }
  return DosError::kPathNotFound;
}

int32_t ErrorOfErrno(int error, const std::string& hostPath) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return MissingError(hostPath);
    case EMFILE:
    case ENFILE:
      return DosError::kTooManyOpenFiles;
    case ETXTBSY:
      return DosError::kSharingViolation;
    default:
      return DosError::kAccessDenied;
  }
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

}  // namespace

FileHandle HostPlatform::DosOpen(const std::string& path, int dosMode) {
  int access = dosMode & 7;
  int sharing = dosMode & 0x70;
  if (access > 2 || sharing > DosMode::kDenyNone || (dosMode & ~0x77)) {
    return -DosError::kAccessDenied;
  }
  std::string host = state_->paths.HostPathOf(path);
  if (host.empty()) return -DosError::kPathNotFound;
  struct stat st;
  if (stat(host.c_str(), &st) != 0) return -ErrorOfErrno(errno, host);
  if (S_ISDIR(st.st_mode)) return -DosError::kAccessDenied;
  if (access != DosMode::kReadOnly && IsReadOnly(st)) {
    return -DosError::kAccessDenied;
  }
  if (!state_->files.SharingAllows(st.st_dev, st.st_ino, access, sharing)) {
    return -DosError::kSharingViolation;
  }
  if (sharing == DosMode::kDenyAll && InUseElsewhere(host, st)) {
    return -DosError::kSharingViolation;
  }
  static const int kFlags[3] = {O_RDONLY, O_WRONLY, O_RDWR};
  int fd = open(host.c_str(), kFlags[access] | O_CLOEXEC);
  if (fd < 0) return -ErrorOfErrno(errno, host);
  host::OpenFile file;
  file.fd = fd;
  file.access = access;
  file.sharing = sharing;
  struct stat opened;
  fstat(fd, &opened);
  file.device = opened.st_dev;
  file.inode = opened.st_ino;
  return state_->files.Add(file);
}

FileHandle HostPlatform::DosCreate(const std::string& path) {
  std::string host = state_->paths.HostPathOf(path);
  if (host.empty()) return -DosError::kPathNotFound;
  struct stat st;
  if (stat(host.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode) || IsReadOnly(st) ||
        !state_->files.SharingAllows(st.st_dev, st.st_ino, DosMode::kReadWrite,
                                     DosMode::kCompatibility) ||
        InUseElsewhere(host, st)) {
      return -DosError::kAccessDenied;
    }
  } else if (errno != ENOENT) {
    return -ErrorOfErrno(errno, host);
  }
  int fd = open(host.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return -ErrorOfErrno(errno, host);
  host::OpenFile file;
  file.fd = fd;
  file.access = DosMode::kReadWrite;
  file.sharing = DosMode::kCompatibility;
  struct stat opened;
  fstat(fd, &opened);
  file.device = opened.st_dev;
  file.inode = opened.st_ino;
  return state_->files.Add(file);
}

int32_t HostPlatform::DosRead(FileHandle file, void* buffer, int32_t count) {
  host::OpenFile* open = state_->files.Get(file);
  if (!open || !open->CanRead() || count < 0) return -1;
  int32_t done = 0;
  char* out = static_cast<char*>(buffer);
  while (done < count) {
    ssize_t n = read(open->fd, out + done, static_cast<size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return done > 0 ? done : -1;
    if (n == 0) break;
    done += static_cast<int32_t>(n);
  }
  return done;
}

int32_t HostPlatform::DosWrite(FileHandle file, const void* buffer,
                               int32_t count) {
  host::OpenFile* open = state_->files.Get(file);
  if (!open || !open->CanWrite() || count < 0) return -1;
  int32_t done = 0;
  const char* in = static_cast<const char*>(buffer);
  while (done < count) {
    ssize_t n = write(open->fd, in + done, static_cast<size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == ENOSPC || errno == EFBIG || errno == EDQUOT)) break;
    if (n < 0) return done > 0 ? done : -1;
    if (n == 0) break;
    done += static_cast<int32_t>(n);
  }
  return done;
}

int32_t HostPlatform::DosSeek(FileHandle file, int32_t offset, int origin) {
  host::OpenFile* open = state_->files.Get(file);
  if (!open) return -1;
  static const int kWhence[3] = {SEEK_SET, SEEK_CUR, SEEK_END};
  if (origin < 0 || origin > 2) return -1;
  off_t at = lseek(open->fd, offset, kWhence[origin]);
  if (at < 0 || at > INT32_MAX) return -1;
  return static_cast<int32_t>(at);
}

bool HostPlatform::DosClose(FileHandle file) {
  return state_->files.Close(file);
}

bool HostPlatform::DosDelete(const std::string& path) {
  std::string host = state_->paths.HostPathOf(path);
  struct stat st;
  if (host.empty() || stat(host.c_str(), &st) != 0) return false;
  if (S_ISDIR(st.st_mode) || IsReadOnly(st)) return false;
  if (state_->files.AnyOpen(st.st_dev, st.st_ino) || InUseElsewhere(host, st)) {
    return false;
  }
  return unlink(host.c_str()) == 0;
}

bool HostPlatform::DosRename(const std::string& from, const std::string& to) {
  std::string fromWin = state_->paths.AbsoluteWindowsPath(from);
  std::string toWin = state_->paths.AbsoluteWindowsPath(to);
  std::string folder, name;
  if (fromWin.empty() || toWin.empty() || fromWin[0] != toWin[0] ||
      !SplitLast(toWin, folder, name)) {
    return false;
  }
  std::string source = state_->paths.HostPathOf(fromWin);
  struct stat st;
  if (source.empty() || lstat(source.c_str(), &st) != 0) return false;
  if (S_ISREG(st.st_mode) && (state_->files.AnyOpen(st.st_dev, st.st_ino) ||
                              InUseElsewhere(source, st))) {
    return false;
  }
  std::string folderHost = state_->paths.HostPathOf(folder);
  std::string target = host::JoinHost(folderHost, host::Utf8FromAnsi(name));
  std::string existing = state_->paths.HostPathOf(toWin);
  struct stat there;
  if (lstat(existing.c_str(), &there) == 0) {
    // Only a change of letter case may land on an existing name.
    if (there.st_dev != st.st_dev || there.st_ino != st.st_ino) return false;
    if (existing == target) return true;
    return rename(source.c_str(), target.c_str()) == 0;
  }
  if (renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(),
                RENAME_NOREPLACE) == 0) {
    return true;
  }
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without no-replace renames: the check above must do.
  return rename(source.c_str(), target.c_str()) == 0;
}

bool HostPlatform::DosReplace(const std::string& from, const std::string& to) {
  std::string fromWin = state_->paths.AbsoluteWindowsPath(from);
  std::string toWin = state_->paths.AbsoluteWindowsPath(to);
  if (fromWin.empty() || toWin.empty() || fromWin[0] != toWin[0]) return false;
  std::string source = state_->paths.HostPathOf(fromWin);
  std::string target = state_->paths.HostPathOf(toWin);
  struct stat st;
  if (source.empty() || target.empty() || stat(source.c_str(), &st) != 0 ||
      !S_ISREG(st.st_mode)) {
    return false;
  }
  if (state_->files.AnyOpen(st.st_dev, st.st_ino) ||
      InUseElsewhere(source, st)) {
    return false;
  }
  struct stat there;
  if (stat(target.c_str(), &there) == 0) {
    // Windows refuses to replace a read-only file, as it refuses to delete it.
    if (S_ISDIR(there.st_mode) || IsReadOnly(there)) return false;
    if (state_->files.AnyOpen(there.st_dev, there.st_ino) ||
        InUseElsewhere(target, there)) {
      return false;
    }
  }
  return rename(source.c_str(), target.c_str()) == 0;
}

bool HostPlatform::DosSetStamp(FileHandle file, uint32_t stamp) {
  host::OpenFile* open = state_->files.Get(file);
  time_t when = 0;
  if (!open || !host::TimeFromStamp(stamp, when)) return false;
  struct timespec times[2];
  times[0].tv_sec = when;
  times[0].tv_nsec = 0;
  times[1] = times[0];
  return futimens(open->fd, times) == 0;
}

bool HostPlatform::DosMakeDirectory(const std::string& path) {
  std::string host = state_->paths.HostPathOf(path);
  return !host.empty() && mkdir(host.c_str(), 0777) == 0;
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

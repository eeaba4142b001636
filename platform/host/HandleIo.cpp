#include "platform/host/HandleIo.h"

#include <errno.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace kld::host {
namespace {

ssize_t PreadSome(int fd, void* out, size_t count, off_t at) {
  for (;;) {
    const ssize_t n = pread(fd, out, count, at);
    if (n >= 0 || errno != EINTR) return n;
  }
}

// A read that came back short and ends where the file ended when last
// seen has found the end: no further read is asked for. Any other short
// read is asked again (a file that grew, a file system that hands out less).
bool FoundTheEnd(const OpenFile& file, ssize_t got, size_t asked) {
  return size_t(got) < asked && file.position == file.seenSize;
}

// Serves a read of a read-only handle from what it read ahead, reading
// ahead again at the position when that lies outside; a read as large as
// the buffer goes straight to the caller. Nothing writes through a
// read-only handle, and this program's own writes drop what the handles of
// that file read ahead (FileTable::DropReadAhead); only another program
// writing the file while it is read leaves older bytes here, as stdio's
// reads behave.
int32_t ReadBuffered(OpenFile& file, char* out, int32_t count) {
  ReadAhead& ahead = file.ahead;
  int32_t done = 0;
  while (done < count) {
    const off_t at = file.position;
    if (at >= ahead.start && at < ahead.start + off_t(ahead.length)) {
      const size_t from = size_t(at - ahead.start);
      const size_t n = std::min(ahead.length - from, size_t(count - done));
      std::memcpy(out + done, ahead.bytes.get() + from, n);
      done += int32_t(n);
      file.position += off_t(n);
      if (file.position == ahead.start + off_t(ahead.length) &&
          ahead.length < ReadAhead::kSize && file.position == file.seenSize) {
        break;
      }
      continue;
    }
    const size_t left = size_t(count - done);
    if (left >= ReadAhead::kSize) {
      const ssize_t n = PreadSome(file.fd, out + done, left, at);
      if (n < 0) return done > 0 ? done : -1;
      if (n == 0) break;
      done += int32_t(n);
      file.position += n;
      if (FoundTheEnd(file, n, left)) break;
      continue;
    }
    ahead.length = 0;
    const ssize_t n =
        PreadSome(file.fd, ahead.bytes.get(), ReadAhead::kSize, at);
    if (n < 0) return done > 0 ? done : -1;
    if (n == 0) break;
    ahead.start = at;
    ahead.length = size_t(n);
  }
  return done;
}

}  // namespace

int32_t ReadAtPosition(OpenFile& file, void* buffer, int32_t count) {
  file.seenAtOpen = false;
  char* out = static_cast<char*>(buffer);
  if (!file.CanWrite()) return ReadBuffered(file, out, count);
  int32_t done = 0;
  while (done < count) {
    const size_t left = size_t(count - done);
    const ssize_t n = PreadSome(file.fd, out + done, left, file.position);
    if (n < 0) return done > 0 ? done : -1;
    if (n == 0) break;
    done += int32_t(n);
    file.position += n;
    if (FoundTheEnd(file, n, left)) break;
  }
  return done;
}

int32_t WriteAtPosition(OpenFile& file, const void* buffer, int32_t count) {
  file.seenAtOpen = false;
  const char* in = static_cast<const char*>(buffer);
  int32_t done = 0;
  while (done < count) {
    const ssize_t n =
        pwrite(file.fd, in + done, size_t(count - done), file.position);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == ENOSPC || errno == EFBIG || errno == EDQUOT)) break;
    if (n < 0) return done > 0 ? done : -1;
    if (n == 0) break;
    done += int32_t(n);
    file.position += n;
  }
  return done;
}

// As lseek moves it: a position before the start is refused and leaves it
// where it was; one beyond what the 32-bit result can say is taken and
// fails all the same, as Windows's 32-bit seek does.
int32_t MovePosition(OpenFile& file, int32_t offset, int origin) {
  off_t base;
  switch (origin) {
    case SeekFrom::kStart:
      base = 0;
      break;
    case SeekFrom::kCurrent:
      base = file.position;
      break;
    case SeekFrom::kEnd: {
      if (file.seenAtOpen) {
        base = file.seenSize;
        break;
      }
      // The size now: another program may have grown the file.
      struct stat st;
      if (fstat(file.fd, &st) != 0) return -1;
      if (st.st_size != file.seenSize ||
          st.st_mtim.tv_sec != file.seenChange.tv_sec ||
          st.st_mtim.tv_nsec != file.seenChange.tv_nsec) {
        file.ahead.length = 0;
        file.seenSize = st.st_size;
        file.seenChange = st.st_mtim;
      }
      base = st.st_size;
      break;
    }
    default:
      return -1;
  }
  file.seenAtOpen = false;
  const off_t at = base + offset;
  if (at < 0) return -1;
  file.position = at;
  return at > INT32_MAX ? -1 : int32_t(at);
}

}  // namespace kld::host

// Open files that close themselves on every way out of a scope, so that no
// failure path can leave a handle open (an open file counts as in use: it
// cannot be deleted or renamed, and an exclusive open of it fails).
#pragma once

#include "platform/Platform.h"

namespace kld {

// A file handle from FileOpenHandle or FileCreateHandle, closed with
// DosClose. A failed open (a negative handle) holds nothing.
class ScopedFile {
 public:
  ScopedFile(Platform& platform, FileHandle handle)
      : platform_(platform), handle_(handle) {}
  ~ScopedFile() { Close(); }
  ScopedFile(const ScopedFile&) = delete;
  ScopedFile& operator=(const ScopedFile&) = delete;

  bool IsOpen() const { return handle_ >= 0; }
  // The handle, or the failed open's negative result.
  FileHandle Get() const { return handle_; }

  // Closes now, for a step that needs the file closed (a removal, a rename);
  // the scope's end then has nothing left to do.
  void Close() {
    // Nothing written is lost by a failed close: the writes report their own
    // results, and a handle that is not open has nothing to close.
    if (IsOpen()) static_cast<void>(platform_.DosClose(handle_));
    handle_ = -DosError::kInvalidHandle;
  }

  // Hands the open file on to an owner that closes it (the caller of a
  // function that returns it open, or an LZ handle).
  FileHandle Release() {
    FileHandle handle = handle_;
    handle_ = -DosError::kInvalidHandle;
    return handle;
  }

 private:
  Platform& platform_;
  FileHandle handle_;
};

// An LZ handle from LzInit, released with LzClose, which also closes the
// file it reads.
class ScopedLz {
 public:
  ScopedLz(Platform& platform, int32_t handle)
      : platform_(platform), handle_(handle) {}
  ~ScopedLz() { Close(); }
  ScopedLz(const ScopedLz&) = delete;
  ScopedLz& operator=(const ScopedLz&) = delete;

  bool IsOpen() const { return handle_ >= 0; }
  int32_t Get() const { return handle_; }
  void Close() {
    if (IsOpen()) platform_.LzClose(handle_);
    handle_ = -1;
  }

 private:
  Platform& platform_;
  int32_t handle_;
};

}  // namespace kld

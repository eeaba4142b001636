// The program's open files and the sharing rules between them, as Windows
// applies them to one machine's handles.
#pragma once

#include <sys/types.h>
#include <time.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "platform/host/DirCache.h"

namespace kld::host {

// The bytes of the file from `start` that a read-only handle read ahead,
// in a buffer of kSize the table lends it. Below malloc's threshold for a
// mapping of its own: a new mapping's pages cost a fault each at the first
// touch, more than the reads a larger buffer saves.
struct ReadAhead {
  static constexpr size_t kSize = 64 * 1024;
  std::unique_ptr<char[]> bytes;
  off_t start = 0;
  size_t length = 0;
};

struct OpenFile {
  int fd = -1;
  int access = 0;   // DosMode access: 0 read, 1 write, 2 both
  int sharing = 0;  // DosMode sharing bits
  dev_t device = 0;
  ino_t inode = 0;
  // Opened for writing while the file had other links: the first change
  // gives the name a file of its own first (OwnCopyAt), in this folder.
  bool shared = false;
  std::shared_ptr<DirNode> folder;
  std::string name;
  // Where the next read or write goes (the descriptor's own offset is not
  // used).
  off_t position = 0;
  ReadAhead ahead;
  // The size and change time as the handle last saw them (at the open, at a
  // seek from the end): a change another program made drops what was read
  // ahead.
  off_t seenSize = 0;
  struct timespec seenChange {};
  // Nothing went through the handle since the open looked at the file: a
  // seek from the end takes the size seen then (as if made at the open).
  bool seenAtOpen = false;
  bool CanRead() const { return access == 0 || access == 2; }
  bool CanWrite() const { return access == 1 || access == 2; }
};

class FileTable {
 public:
  // DOS keeps its first five handles for the standard devices.
  static constexpr FileHandle kFirstHandle = 5;
  static constexpr size_t kSlots = 250;

  FileTable() = default;
  ~FileTable();
  FileTable(const FileTable&) = delete;
  FileTable& operator=(const FileTable&) = delete;

  // The handle, or minus kTooManyOpenFiles (the fd is then closed). A
  // read-only handle gets a read-ahead buffer.
  FileHandle Add(OpenFile file);
  OpenFile* Get(FileHandle handle);
  bool Close(FileHandle handle);

  // Whether a new open with this access and sharing goes together with
  // every open of the same file in the table.
  bool SharingAllows(dev_t device, ino_t inode, int access, int sharing) const;
  bool AnyOpen(dev_t device, ino_t inode) const;
  // This program changed the file's bytes (through a handle, or by emptying
  // it): what its read-only handles read ahead is gone.
  void DropReadAhead(dev_t device, ino_t inode);

 private:
  std::vector<OpenFile> slots_;
  // Buffers of closed handles, kept for the next: a new one would cost its
  // pages' first touch again.
  std::vector<std::unique_ptr<char[]>> spare_;
};

}  // namespace kld::host

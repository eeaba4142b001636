#include "platform/host/FileTable.h"

#include <unistd.h>

#include <utility>

namespace kld::host {
namespace {

// As many as are open at once, mostly.
constexpr size_t kSpareBuffers = 4;

// Compatibility mode shares like deny-none, as the 16-bit open of Windows
// treats it.
bool DeniesRead(int sharing) {
  return sharing == DosMode::kDenyAll || sharing == DosMode::kDenyRead;
}
bool DeniesWrite(int sharing) {
  return sharing == DosMode::kDenyAll || sharing == DosMode::kDenyWrite;
}

}  // namespace

FileTable::~FileTable() {
  for (OpenFile& file : slots_) {
    if (file.fd >= 0) close(file.fd);
  }
}

FileHandle FileTable::Add(OpenFile file) {
  if (!file.CanWrite()) {
    if (spare_.empty()) {
      file.ahead.bytes.reset(new char[ReadAhead::kSize]);
    } else {
      file.ahead.bytes = std::move(spare_.back());
      spare_.pop_back();
    }
  }
  for (size_t i = 0; i < slots_.size(); ++i) {
    if (slots_[i].fd < 0) {
      slots_[i] = std::move(file);
      return kFirstHandle + static_cast<FileHandle>(i);
    }
  }
  if (slots_.size() >= kSlots) {
    close(file.fd);
    return -DosError::kTooManyOpenFiles;
  }
  slots_.push_back(std::move(file));
  return kFirstHandle + static_cast<FileHandle>(slots_.size() - 1);
}

OpenFile* FileTable::Get(FileHandle handle) {
  if (handle < kFirstHandle) return nullptr;
  size_t index = static_cast<size_t>(handle - kFirstHandle);
  if (index >= slots_.size() || slots_[index].fd < 0) return nullptr;
  return &slots_[index];
}

bool FileTable::Close(FileHandle handle) {
  OpenFile* file = Get(handle);
  if (!file) return false;
  close(file->fd);
  if (file->ahead.bytes && spare_.size() < kSpareBuffers) {
    spare_.push_back(std::move(file->ahead.bytes));
  }
  *file = OpenFile();
  return true;
}

bool FileTable::SharingAllows(dev_t device, ino_t inode, int access,
                              int sharing) const {
  OpenFile wanted;
  wanted.access = access;
  for (const OpenFile& other : slots_) {
    if (other.fd < 0 || other.device != device || other.inode != inode) {
      continue;
    }
    if (wanted.CanRead() && DeniesRead(other.sharing)) return false;
    if (wanted.CanWrite() && DeniesWrite(other.sharing)) return false;
    if (other.CanRead() && DeniesRead(sharing)) return false;
    if (other.CanWrite() && DeniesWrite(sharing)) return false;
  }
  return true;
}

bool FileTable::AnyOpen(dev_t device, ino_t inode) const {
  for (const OpenFile& file : slots_) {
    if (file.fd >= 0 && file.device == device && file.inode == inode) {
      return true;
    }
  }
  return false;
}

void FileTable::DropReadAhead(dev_t device, ino_t inode) {
  for (OpenFile& file : slots_) {
    if (file.fd >= 0 && file.device == device && file.inode == inode) {
      file.ahead.length = 0;
    }
  }
}

}  // namespace kld::host

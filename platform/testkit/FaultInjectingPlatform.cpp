#include "platform/testkit/FaultInjectingPlatform.h"

#include <algorithm>
#include <cctype>

namespace kld {

const char* FaultOpName(uint32_t op) {
  switch (op) {
    case FaultOp::kOpen:
      return "open";
    case FaultOp::kCreate:
      return "create";
    case FaultOp::kRead:
      return "read";
    case FaultOp::kWrite:
      return "write";
    case FaultOp::kSeek:
      return "seek";
    case FaultOp::kRename:
      return "rename";
    case FaultOp::kReplace:
      return "replace";
    case FaultOp::kDelete:
      return "delete";
    case FaultOp::kMakeDirectory:
      return "mkdir";
    case FaultOp::kProfilePut:
      return "profile-put";
    case FaultOp::kLzCopy:
      return "lz-copy";
    case FaultOp::kSetStamp:
      return "set-stamp";
    case FaultOp::kQueueReplace:
      return "queue-replace";
  }
  return "?";
}

void FaultInjectingPlatform::FailAt(uint64_t n, bool persistent) {
  target_ = n == 0 ? 0 : count_ + n;
  persistent_ = persistent;
  shortWrite_ = false;
}

void FaultInjectingPlatform::ShortWriteAt(uint64_t n, bool persistent) {
  target_ = n == 0 ? 0 : count_ + n;
  persistent_ = persistent;
  shortWrite_ = true;
}

void FaultInjectingPlatform::Disarm() { target_ = 0; }

FaultInjectingPlatform::Fault FaultInjectingPlatform::Next(
    uint32_t op, const std::string& path) {
  ++calls_;
  if (keepTrace_) trace_.push_back({FaultOpName(op), path, op});
  if (beforeCall) beforeCall(calls_);
  if ((op & mask_) == 0) return Fault::kNone;
  ++count_;
  if (target_ == 0 || count_ < target_) return Fault::kNone;
  if (count_ > target_ && !persistent_) return Fault::kNone;
  if (shortWrite_ && op != FaultOp::kWrite) return Fault::kNone;
  if (++faults_ == 1) firstHit_ = {FaultOpName(op), path, op};
  return shortWrite_ ? Fault::kShortWrite : Fault::kFail;
}

std::string FaultInjectingPlatform::PathOf(FileHandle file) const {
  auto it = handles_.find(file);
  return it == handles_.end() ? std::string("<handle>") : it->second;
}

std::string FaultInjectingPlatform::Key(const std::string& path) {
  std::string key = path;
  std::transform(key.begin(), key.end(), key.begin(),
                 [](unsigned char c) { return std::toupper(c); });
  return key;
}

FileHandle FaultInjectingPlatform::DosOpen(const std::string& path,
                                           int dosMode) {
  // Only an open that lets every other program in gets past a holder.
  if (Held(path) && (dosMode & 0x70) != DosMode::kDenyNone)
    return -DosError::kSharingViolation;
  if (Next(FaultOp::kOpen, path) != Fault::kNone) return -openError_;
  FileHandle file = inner_.DosOpen(path, dosMode);
  if (file >= 0) handles_[file] = path;
  return file;
}

FileHandle FaultInjectingPlatform::DosCreate(const std::string& path) {
  if (Held(path)) return -DosError::kAccessDenied;
  if (Next(FaultOp::kCreate, path) != Fault::kNone) return -openError_;
  FileHandle file = inner_.DosCreate(path);
  if (file >= 0) handles_[file] = path;
  return file;
}

int32_t FaultInjectingPlatform::DosRead(FileHandle file, void* buffer,
                                        int32_t count) {
  if (Next(FaultOp::kRead, PathOf(file)) != Fault::kNone) return -1;
  return inner_.DosRead(file, buffer, count);
}

int32_t FaultInjectingPlatform::DosWrite(FileHandle file, const void* buffer,
                                         int32_t count) {
  switch (Next(FaultOp::kWrite, PathOf(file))) {
    case Fault::kNone:
      if (room_ >= 0) {
        // A full disk takes what room is left and reports that.
        const int32_t part =
            count < room_ ? count : static_cast<int32_t>(room_);
        room_ -= part;
        return inner_.DosWrite(file, buffer, part);
      }
      return inner_.DosWrite(file, buffer, count);
    case Fault::kFail:
      return -1;
    case Fault::kShortWrite:
      break;
  }
  // The first short write keeps half; a disk that stays full takes nothing.
  int32_t part = count_ == target_ ? count / 2 : 0;
  if (part <= 0) return 0;
  return inner_.DosWrite(file, buffer, part);
}

int32_t FaultInjectingPlatform::DosSeek(FileHandle file, int32_t offset,
                                        int origin) {
  if (Next(FaultOp::kSeek, PathOf(file)) != Fault::kNone) return -1;
  return inner_.DosSeek(file, offset, origin);
}

bool FaultInjectingPlatform::DosClose(FileHandle file) {
  handles_.erase(file);
  return inner_.DosClose(file);
}

bool FaultInjectingPlatform::DosDelete(const std::string& path) {
  if (Held(path)) return false;
  if (Next(FaultOp::kDelete, path) != Fault::kNone) return false;
  return inner_.DosDelete(path);
}

bool FaultInjectingPlatform::DosRename(const std::string& from,
                                       const std::string& to) {
  if (Held(from) || Held(to)) return false;
  if (Next(FaultOp::kRename, from + " -> " + to) != Fault::kNone) return false;
  return inner_.DosRename(from, to);
}

bool FaultInjectingPlatform::DosReplace(const std::string& from,
                                        const std::string& to) {
  if (Held(from) || Held(to)) return false;
  if (Next(FaultOp::kReplace, from + " -> " + to) != Fault::kNone) return false;
  return inner_.DosReplace(from, to);
}

bool FaultInjectingPlatform::DosQueueReplaceAtRestart(const std::string& from,
                                                      const std::string& to) {
  if (Next(FaultOp::kQueueReplace, from + " -> " + to) != Fault::kNone)
    return false;
  return inner_.DosQueueReplaceAtRestart(from, to);
}

bool FaultInjectingPlatform::DosSetStamp(FileHandle file, uint32_t stamp) {
  if (Next(FaultOp::kSetStamp, PathOf(file)) != Fault::kNone) return false;
  return inner_.DosSetStamp(file, stamp);
}

bool FaultInjectingPlatform::DosMakeDirectory(const std::string& path) {
  if (Next(FaultOp::kMakeDirectory, path) != Fault::kNone) return false;
  return inner_.DosMakeDirectory(path);
}

std::string FaultInjectingPlatform::ProfileGet(const std::string& file,
                                               const std::string& section,
                                               const std::string& key,
                                               const std::string& defaultValue,
                                               uint32_t bufferSize) {
  if (onProfileGet) onProfileGet(key);
  return inner_.ProfileGet(file, section, key, defaultValue, bufferSize);
}

bool FaultInjectingPlatform::ProfilePut(const std::string& file,
                                        const std::string& section,
                                        const char* key, const char* value) {
  if (Next(FaultOp::kProfilePut, file) != Fault::kNone) return false;
  return inner_.ProfilePut(file, section, key, value);
}

int32_t FaultInjectingPlatform::LzCopy(int32_t lzSource, FileHandle target) {
  if (Next(FaultOp::kLzCopy, PathOf(target)) != Fault::kNone) return -1;
  return inner_.LzCopy(lzSource, target);
}

}  // namespace kld

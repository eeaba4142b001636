#include "platform/testkit/FaultInjection.h"

namespace kld {

void FaultInjectionPlatform::FailAt(uint64_t n, bool persistent) {
  target_ = n == 0 ? 0 : count_ + n;
  persistent_ = persistent;
  shortWrite_ = false;
}

void FaultInjectionPlatform::ShortWriteAt(uint64_t n, bool persistent) {
  target_ = n == 0 ? 0 : count_ + n;
  persistent_ = persistent;
  shortWrite_ = true;
}

void FaultInjectionPlatform::Disarm() { target_ = 0; }

FaultInjectionPlatform::Fault FaultInjectionPlatform::Next(uint32_t op) {
  if ((op & mask_) == 0) return Fault::kNone;
  ++count_;
  if (target_ == 0 || count_ < target_) return Fault::kNone;
  if (count_ > target_ && !persistent_) return Fault::kNone;
  if (shortWrite_ && op != FaultOp::kWrite) return Fault::kNone;
  ++faults_;
  return shortWrite_ ? Fault::kShortWrite : Fault::kFail;
}

FileHandle FaultInjectionPlatform::DosOpen(const std::string& path,
                                           int dosMode) {
  if (Next(FaultOp::kOpen) != Fault::kNone) return -openError_;
  return inner_.DosOpen(path, dosMode);
}

FileHandle FaultInjectionPlatform::DosCreate(const std::string& path) {
  if (Next(FaultOp::kCreate) != Fault::kNone) return -openError_;
  return inner_.DosCreate(path);
}

int32_t FaultInjectionPlatform::DosRead(FileHandle file, void* buffer,
                                        int32_t count) {
  if (Next(FaultOp::kRead) != Fault::kNone) return -1;
  return inner_.DosRead(file, buffer, count);
}

int32_t FaultInjectionPlatform::DosWrite(FileHandle file, const void* buffer,
                                         int32_t count) {
  switch (Next(FaultOp::kWrite)) {
    case Fault::kNone:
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

int32_t FaultInjectionPlatform::DosSeek(FileHandle file, int32_t offset,
                                        int origin) {
  if (Next(FaultOp::kSeek) != Fault::kNone) return -1;
  return inner_.DosSeek(file, offset, origin);
}

bool FaultInjectionPlatform::DosDelete(const std::string& path) {
  if (Next(FaultOp::kDelete) != Fault::kNone) return false;
  return inner_.DosDelete(path);
}

bool FaultInjectionPlatform::DosRename(const std::string& from,
                                       const std::string& to) {
  if (Next(FaultOp::kRename) != Fault::kNone) return false;
  return inner_.DosRename(from, to);
}

bool FaultInjectionPlatform::DosReplace(const std::string& from,
                                        const std::string& to) {
  if (Next(FaultOp::kReplace) != Fault::kNone) return false;
  return inner_.DosReplace(from, to);
}

bool FaultInjectionPlatform::DosMakeDirectory(const std::string& path) {
  if (Next(FaultOp::kMakeDirectory) != Fault::kNone) return false;
  return inner_.DosMakeDirectory(path);
}

}  // namespace kld

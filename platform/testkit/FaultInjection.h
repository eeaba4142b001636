// A faulty machine: wraps a platform, counts its file operations and makes
// the Nth one fail, once or from then on, or turns the Nth write into a short
// write (a full disk). A mask selects the operations that are counted.
//
// Sweep use: run a step with the fault at N = 1, 2, 3 ... until a run ends
// without the fault firing; every run must end cleanly and leave the tree
// intact.
#pragma once

#include <cstdint>

#include "platform/testkit/ForwardingPlatform.h"

namespace kld {

namespace FaultOp {
constexpr uint32_t kOpen = 1u << 0;
constexpr uint32_t kCreate = 1u << 1;
constexpr uint32_t kRead = 1u << 2;
constexpr uint32_t kWrite = 1u << 3;
constexpr uint32_t kSeek = 1u << 4;
constexpr uint32_t kRename = 1u << 5;
constexpr uint32_t kReplace = 1u << 6;
constexpr uint32_t kDelete = 1u << 7;
constexpr uint32_t kMakeDirectory = 1u << 8;
constexpr uint32_t kAll = (1u << 9) - 1;
}  // namespace FaultOp

class FaultInjectionPlatform : public ForwardingPlatform {
 public:
  explicit FaultInjectionPlatform(Platform& inner)
      : ForwardingPlatform(inner) {}

  // Operations outside the mask pass through uncounted (default: all).
  void SetMask(uint32_t mask) { mask_ = mask; }
  // The nth counted operation from now fails (1 = the next one); with
  // persistent every counted operation after it fails too.
  void FailAt(uint64_t n, bool persistent = false);
  // The nth counted operation from now, when it is a write, writes only
  // the first half of its bytes and reports that; with persistent every
  // later write writes nothing. Other operations at n pass.
  void ShortWriteAt(uint64_t n, bool persistent = false);
  // No more faults; the count goes on.
  void Disarm();
  // The error a failed open or create reports (minus this DOS error).
  void SetOpenError(int32_t dosError) { openError_ = dosError; }

  // Counted operations since construction.
  uint64_t Count() const { return count_; }
  // Faults injected so far.
  uint64_t Faults() const { return faults_; }
  bool Fired() const { return faults_ > 0; }

  FileHandle DosOpen(const std::string& path, int dosMode) override;
  FileHandle DosCreate(const std::string& path) override;
  int32_t DosRead(FileHandle file, void* buffer, int32_t count) override;
  int32_t DosWrite(FileHandle file, const void* buffer, int32_t count) override;
  int32_t DosSeek(FileHandle file, int32_t offset, int origin) override;
  bool DosDelete(const std::string& path) override;
  bool DosRename(const std::string& from, const std::string& to) override;
  bool DosReplace(const std::string& from, const std::string& to) override;
  bool DosMakeDirectory(const std::string& path) override;

 private:
  enum class Fault { kNone, kFail, kShortWrite };
  // Counts the operation when the mask holds it and says what to do to it.
  Fault Next(uint32_t op);

  uint32_t mask_ = FaultOp::kAll;
  uint64_t count_ = 0;
  uint64_t faults_ = 0;
  uint64_t target_ = 0;  // absolute count at which the fault fires; 0 none
  bool persistent_ = false;
  bool shortWrite_ = false;
  int32_t openError_ = DosError::kAccessDenied;
};

}  // namespace kld

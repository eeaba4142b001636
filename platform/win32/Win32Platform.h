// The Windows backend: every service on the system's own API. Paths of the
// file services arrive in the OEM code page and are turned to ANSI before
// they reach the A functions.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/LzExpansions.h"
#include "platform/Platform.h"
#include "platform/win32/Win32Jobs.h"

namespace kld {

class Win32Platform : public Platform {
 public:
  Win32Platform() = default;
  ~Win32Platform() override;
  Win32Platform(const Win32Platform&) = delete;
  Win32Platform& operator=(const Win32Platform&) = delete;

#define KLD_PLATFORM_OVERRIDES
#include "platform/PlatformOverrides.inc"
#undef KLD_PLATFORM_OVERRIDES

 private:
  // Small DOS-like handle numbers stand for system handles; LZ handles are
  // numbers from 0x400 on, as the LZ library hands them out, so ours stay
  // below that.
  static constexpr FileHandle kFirstHandle = 5;
  static constexpr FileHandle kMaxHandles = 255;

  // An ANSI path with its folders as the disk spells them
  // (Win32Spelling.cpp); a renamed path's spellings are forgotten.
  std::string Spelled(const std::string& ansiPath);
  std::string SpelledFolder(const std::string& folder);
  void ForgetSpellings(const std::string& ansiPath);

  FileHandle Adopt(void* handle);
  FileHandle OpenDenyingAll(const std::string& path, int dosMode);
  void* SystemHandle(FileHandle file) const;
  bool WaitForMachineMutex(void* mutex);
  bool HoldLockWindow();
  void ReleaseMachineLock();

  std::vector<void*> files_;  // index = handle - kFirstHandle; null = free
  LzExpansions lz_;           // the LZ handles open
  // Upper-cased folder path -> the folder as the disk spells it.
  std::map<std::string, std::string> spellings_;
  // Listings kept with their folder's write time (Win32Listing.cpp), by
  // the folder as the disk spells it.
  struct KeptListing {
    uint64_t written;
    std::vector<std::string> names;
  };
  std::map<std::string, KeptListing> listings_;
  // The machine-wide mutex once SysLockMachine owns it, or where there is
  // none, the window of ours that stands for the lock.
  void* machineLock_ = nullptr;
  void* lockWindow_ = nullptr;
  win32::JobPool jobs_;
};

}  // namespace kld

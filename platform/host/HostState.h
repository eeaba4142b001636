// The inside of HostPlatform, shared by the files that implement its
// services.
#pragma once

#include <map>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/LzExpansions.h"
#include "platform/ThreadPool.h"
#include "platform/host/FileTable.h"
#include "platform/host/HostJobs.h"
#include "platform/host/HostPaths.h"
#include "platform/host/HostPlatform.h"
#include "platform/host/IniEngine.h"

namespace kld {

struct HostPlatform::State {
  explicit State(const HostConfig& c)
      : config(c),
        paths(c.prefix, c.currentDirectory, c.modulePath),
        profiles(ProfileHooks(c)) {}
  ~State();
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  HostConfig config;
  host::HostPaths paths;
  host::FileTable files;
  host::IniStore profiles;  // parsed profile files, kept between calls
  size_t nextAnswer = 0;    // into config.answers
  // The processes the last walk over /proc found without memory (kernel
  // threads): the next walk passes them without a look.
  std::unordered_set<uint32_t> processesWithoutMemory;
  // LZ handles made by LzInit: the source file and its expansion.
  LzExpansions lz;
  // Exit windows found by UiFindWindow: handle -> registry entry name.
  std::map<WindowHandle, std::string> windows;
  WindowHandle nextWindow = 0x100;
  // ANSI forms of the version texts VerQuery handed out.
  std::set<std::string> versionTexts;
  // The lock file descriptor once SysLockMachine holds it; -1 before.
  int machineLock = -1;
  // Jobs touch nothing of the platform; destroyed first all the same.
  ThreadPool jobs;

 private:
  static host::IniStore::Hooks ProfileHooks(const HostConfig& c) {
    host::IniStore::Hooks hooks;
    hooks.durable = c.durable;
    hooks.syncFoldersLater = true;
    return hooks;
  }
};

namespace host {

// Held by every service that hands over to the user or to other programs:
// first what the step wrote reaches the disk (the folders of its profile
// writes), and when it goes out of scope the run step ends (see DirCache).
class StepEnds {
 public:
  StepEnds(IniStore& profiles, HostPaths& paths) : paths_(paths) {
    profiles.SyncFolders();
  }
  ~StepEnds() { paths_.NextStep(); }
  StepEnds(const StepEnds&) = delete;
  StepEnds& operator=(const StepEnds&) = delete;

 private:
  HostPaths& paths_;
};

}  // namespace host
}  // namespace kld

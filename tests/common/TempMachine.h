// A Windows machine in a temp folder for tests: a Wine-style prefix with
// drive_c/WINDOWS (and SYSTEM, SYSTEM32\NTDLL.DLL for NT), a host platform
// on it, and a run context. Removed again when the test ends.
//
// The platform's settings: no message-box answers and no terminal (every
// box gets 0 unless a test sets Config().answers), own file
// C:\SETUP\Inst7316.exe, empty command tail, current directory C:\SETUP.
#pragma once

#include <memory>
#include <string>

#include "platform/host/HostPlatform.h"
#include "run/RunContext.h"

using namespace kld::run;

namespace kld::test {

class TempMachine {
 public:
  // kind selects the version reported (3.10 / 3.95) and whether
  // WINDOWS\SYSTEM32\NTDLL.DLL exists.
  explicit TempMachine(PlatformKind kind = PlatformKind::kWin95);
  ~TempMachine();
  TempMachine(const TempMachine&) = delete;
  TempMachine& operator=(const TempMachine&) = delete;

  const std::string& Prefix() const { return prefix_; }
  // Host path of a Windows path on the machine (C: = drive_c).
  std::string HostPath(const std::string& windowsPath);
  // Bytes in and out of files named by Windows paths; WriteFile makes parent
  // directories.
  void WriteFile(const std::string& windowsPath, const std::string& bytes);
  std::string ReadFile(const std::string& windowsPath);
  bool Exists(const std::string& windowsPath);

  // The configuration the platform is made from; change it before the first
  // call of Platform() or Context().
  HostConfig& Config() { return config_; }
  HostPlatform& Platform();
  // A context on Platform() with InitStartupPaths done (programDir is
  // C:\SETUP\, windowsDir C:\WINDOWS\), the platform kind of the machine
  // taken and the given command-line words (word 0 =
  // "C:\SETUP\Inst7316.exe").
  RunContext& Context();

 private:
  std::string prefix_;
  HostConfig config_;
  std::unique_ptr<HostPlatform> platform_;
  std::unique_ptr<RunContext> ctx_;
};

// A run context on `platform` (a test kit layer over the machine) carrying
// the paths, words and run state of `model`.
inline RunContext ContextOn(Platform& platform, const RunContext& model) {
  RunContext ctx(platform);
  ctx.programDir = model.programDir;
  ctx.windowsDir = model.windowsDir;
  ctx.words = model.words;
  ctx.readerName = model.readerName;
  ctx.caption = model.caption;
  ctx.platformKind = model.platformKind;
  ctx.runErrorCode = model.runErrorCode;
  return ctx;
}

}  // namespace kld::test

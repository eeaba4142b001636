// The host backend: a Windows machine that lives on disk, laid out as a Wine
// prefix. See README.md ("Installing into a Windows tree from Linux") for the
// settings.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/Platform.h"

namespace kld {

struct HostConfig {
  std::string prefix;                      // WINEPREFIX, a host path
  std::string windowsDir = "C:\\WINDOWS";  // KLD_WINDOWS_DIR
  uint16_t version = 3 | (95 << 8);        // KLD_WINDOWS_VERSION "3.95"
  bool answersGiven = false;               // KLD_ANSWERS set (even empty)
  std::vector<int32_t> answers;            // button codes, consumed in order
  bool useTerminal = true;    // ask on the terminal when stdin is one
  std::string wine = "wine";  // KLD_WINE
  std::string modulePath;     // host path of the own file; "" = /proc/self/exe
  std::string
      commandTail;  // "" with commandTailGiven false = /proc/self/cmdline
  bool commandTailGiven = false;
  std::string currentDirectory;  // host path; "" = the process's own
  bool dryRun = false;           // KLD_DRY_RUN=1
  // The environment's variables, for SysSetting; FromEnvironment copies
  // the process's own.
  std::map<std::string, std::string> settings;

  // Reads WINEPREFIX (default ~/.wine) and the KLD_ settings. False with a
  // message when they are unusable ("no Windows machine at ...: set
  // WINEPREFIX").
  static bool FromEnvironment(HostConfig& config, std::string& error);
};

class HostPlatform : public Platform {
 public:
  explicit HostPlatform(HostConfig config);
  ~HostPlatform() override;

  const HostConfig& Config() const;
  // The host path a Windows path resolves to (case-insensitively, component
  // by component); missing components keep the case given. "" when the
  // drive is unknown.
  std::string HostPathOf(const std::string& windowsPath);
  // The Windows name of a host path (through its drive, else Z:).
  std::string WindowsPathOf(const std::string& hostPath);

#define KLD_PLATFORM_OVERRIDES
#include "platform/PlatformOverrides.inc"
#undef KLD_PLATFORM_OVERRIDES

 private:
  // The host program and environment a command line starts with, found as
  // Windows finds a program; 0, or the start error (2 not found, 11 not a
  // program).
  uint32_t CommandOf(const std::string& commandLine,
                     std::vector<std::string>& argv,
                     std::vector<std::string>& env);

  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace kld

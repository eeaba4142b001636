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

namespace host {
class HostPaths;
class IniStore;
}  // namespace host

struct HostConfig {
  std::string prefix;                      // WINEPREFIX, a host path
  std::string windowsDir = "C:\\WINDOWS";  // KLD_WINDOWS_DIR
  uint16_t version = 3 | (95 << 8);        // KLD_WINDOWS_VERSION "3.95"
  bool answersGiven = false;               // KLD_ANSWERS set (even empty)
  std::vector<int32_t> answers;            // button codes, consumed in order
  bool useTerminal = true;  // ask on the terminal when stdin is one
  // Without a terminal or answers: boxes as windows through Wine (there is a
  // display, DISPLAY, and the machine is a prefix with a registry, as when
  // Wine's uninstaller starts the setup).
  bool wineBoxes = false;
  std::string wine = "wine";  // KLD_WINE
  std::string modulePath;     // host path of the own file; "" = /proc/self/exe
  std::string
      commandTail;  // "" with commandTailGiven false = /proc/self/cmdline
  bool commandTailGiven = false;
  std::string currentDirectory;  // host path; "" = the process's own
  bool dryRun = false;           // KLD_DRY_RUN=1 or json
  // Every profile write flushed to the disk before it returns; false only
  // for a machine that goes with its platform (a dry run's scratch).
  bool durable = true;
  // The environment's variables, for SysSetting; FromEnvironment copies
  // the process's own.
  std::map<std::string, std::string> settings;

  // Reads WINEPREFIX (default ~/.wine) and the KLD_ settings. False with a
  // message that names the setting and what is missing when they are
  // unusable ("no Windows machine at ...: it has neither drive_c/ nor
  // dosdevices/", "no Windows directory C:\NOWIN in ...: set
  // KLD_WINDOWS_DIR"); nothing is made on the machine then.
  static bool FromEnvironment(HostConfig& config, std::string& error);
};

// What the host adds to the contracts of Platform.h, where the host's disk
// has more than a Windows disk:
// - Links. Every path is walked from its drive's root (see HostPaths.h); a
//   link that leads out of the drive is refused by every service: DosOpen
//   and DosCreate give kAccessDenied, DosDelete, DosRename, DosReplace,
//   DosMakeDirectory and ProfilePut false, ProfileGet the default,
//   DosFindFirst and the version services nothing (reads are refused too:
//   what is read may be written back into the machine, and a name that
//   leads elsewhere is no file of this machine). Links inside the drive are
//   followed, but nothing is ever created through one: a dangling link
//   cannot be made a file by DosCreate or ProfilePut (kAccessDenied, false).
//   DosDelete, DosRename and DosReplace act on a link itself (a name), never
//   on the file it names.
// - Special files. A FIFO, device or socket is no file: it is never opened
//   (no service can block on it). DosOpen and DosCreate give kAccessDenied,
//   DosFindFirst does not list it, ProfileGet gives the default, ProfilePut,
//   DosDelete and DosReplace onto it give false, the version services and
//   ProgramStart treat it as missing.
// - Z: of a tree without dosdevices/ is the host's "/": read, but changed
//   only inside the running program's own folder (kAccessDenied, false
//   elsewhere). A prefix's own dosdevices/z: link is a drive like any other.
// - DosSetStamp needs a handle open for writing, as SetFileTime does.
// - Open files. A handle keeps its own position (a child process shares
//   none of it), and a read-only handle reads ahead: this program's own
//   changes to a file show at once in every handle of it; another
//   program's changes while a handle reads show after a read at the end of
//   what was read ahead or a seek from the end, as stdio's reads see them.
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
  // The path walk and its folder cache (tests count its scans and set its
  // clock).
  host::HostPaths& Paths();
  // The store of parsed profile files (tests read its counters).
  host::IniStore& Profiles();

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

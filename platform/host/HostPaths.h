// Windows paths on a Wine-style prefix: the drive table and the mapping of
// Windows paths to host paths and back.
#pragma once

#include <string>

namespace kld::host {

class HostPaths {
 public:
  // prefix: the machine's folder; currentDirectory: a host path, "" for the
  // process's own.
  HostPaths(const std::string& prefix, const std::string& currentDirectory);

  // Host folder of a drive letter, "" when the machine has no such drive.
  const std::string& DriveRoot(char letter) const;

  // "X:\A\B" without "." and ".." parts, relative paths and "\A" taken
  // against the current directory. "" when that is impossible (UNC, no
  // drive). A drive root is "X:\".
  std::string AbsoluteWindowsPath(const std::string& windowsPath) const;

  // The host path; each existing component is matched without regard to
  // letter case, the first missing one and those behind it keep the case
  // given. "" when the drive is unknown.
  std::string HostPathOf(const std::string& windowsPath) const;

  // The Windows name of a host path, through the drive whose folder holds
  // it most closely (Z: for the rest of the host). "" when no drive does.
  std::string WindowsPathOf(const std::string& hostPath) const;

  // The current directory as a Windows path ("" when outside every drive).
  std::string CurrentWindowsDirectory() const;

 private:
  std::string roots_[26];
  std::string currentDirectory_;
};

// A host name compared as Windows compares names: upper-cased Windows-1252.
// False for names that have no Windows-1252 form.
bool SameWindowsName(const std::string& hostName, const std::string& ansiName);

std::string JoinHost(const std::string& dir, const std::string& name);

}  // namespace kld::host

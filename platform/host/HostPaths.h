// Windows paths on a Wine-style prefix: the drive table, the mapping of
// Windows paths to host places and back.
//
// A Windows path is walked component by component from its drive's root,
// each step relative to the folder reached before (held open), with the
// kernel told never to follow a link (O_NOFOLLOW): links are read and
// resolved here, beneath the drive's root. A link whose target climbs above
// the root or names a place outside the drive is refused. Every service
// then acts on the folder reached and the entry's name in it, so what it
// creates, replaces, renames or deletes is inside the drive the path names.
//
// Why not openat2(RESOLVE_BENEATH): the walk is needed anyway to match
// names without regard to letter case; RESOLVE_BENEATH refuses every
// absolute link, also one into the drive (people make such links, and Wine
// makes absolute ones); and openat2 is missing where a seccomp filter
// predates it (it then fails with ENOSYS or EPERM) and has no glibc wrapper
// on Debian 12. The walk needs nothing newer than O_PATH (Linux 2.6.39).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/DirCache.h"

namespace kld::host {

// Where a Windows path leads.
struct Location {
  // 0, or the DosError that stops a service here: kPathNotFound (no such
  // drive, a folder on the way missing or not a folder), kAccessDenied (a
  // link on the way leads out of the drive, or links loop).
  int32_t error = 0;
  int drive = -1;  // 0 = A:
  // The drive's root ... the folder that holds the entry, and the stat of
  // each (for the listings).
  std::vector<std::shared_ptr<DirNode>> chain;
  std::vector<Seen> seens;
  std::string name;  // the entry's host name in that folder; "" = the folder
  // The host name the path's last component matched (a link's own name
  // when it was followed).
  std::string lastName;
  std::string hostPath;  // links resolved; past a missing folder as given
  bool exists = false;
  Seen seen;                 // the entry's lstat when it exists
  bool throughLink = false;  // the path's last component was a link
  bool writable = false;     // a change may land here (see HostPaths)

  DirNode& Dir() const { return *chain.back(); }
  int DirFd() const { return chain.back()->fd.Get(); }
};

class HostPaths {
 public:
  // prefix: the machine's folder; currentDirectory: a host path, "" for the
  // process's own; ownFile: the host path of the running program's file,
  // "" for /proc/self/exe.
  HostPaths(const std::string& prefix, const std::string& currentDirectory,
            const std::string& ownFile = "");

  // Host folder of a drive letter, "" when the machine has no such drive.
  const std::string& DriveRoot(char letter) const;

  // "X:\A\B" without "." and ".." parts, relative paths and "\A" taken
  // against the current directory. "" when that is impossible (UNC, no
  // drive). A drive root is "X:\".
  std::string AbsoluteWindowsPath(const std::string& windowsPath) const;

  // Walks a Windows path. Each existing component matches without regard
  // to letter case (its exact spelling first); the first missing one keeps
  // the case given. Links on the way are followed beneath the drive's
  // root; the last component's only when followLast.
  // writable is false on the Z: a tree without dosdevices/ makes for the
  // host's "/" (that drive is the rest of the host, not the machine), but
  // inside the running program's own folder, which the setup reads itself
  // from and a builder run writes its output to.
  Location Resolve(const std::string& windowsPath, bool followLast);
  // The folder a location names, as a location whose name is "" (the
  // folder itself); its error is kPathNotFound when it names no folder.
  Location EnterFolder(const Location& at);
  // The entries of a folder entered so.
  std::shared_ptr<const Listing> List(const Location& folder);
  // The entry hostName (a host name, matched exactly) of a folder entered
  // so, links resolved as Resolve does.
  Location ResolveIn(const Location& folder, const std::string& hostName,
                     bool followLast);
  // The service changed the entries of the folder holding `at`: its
  // listing is taken again at the next lookup.
  void Changed(const Location& at);
  // The service made the entry hostName in the folder holding `at`, or
  // removed the entry `at` names, and nothing else there: the folder's
  // listing of this step stays good for lookups with that change.
  void Made(const Location& at, const std::string& hostName);
  void Removed(const Location& at);
  // A run step ends (see DirCache): from here on every folder is looked at
  // again, so what other programs changed meanwhile is seen.
  void NextStep();

  // The host path of a Windows path (its last component not followed); ""
  // when the drive is unknown or a link on the way leads out of it.
  std::string HostPathOf(const std::string& windowsPath);

  // The Windows name of a host path, through the drive whose folder holds
  // it most closely (Z: for the rest of the host). "" when no drive does.
  std::string WindowsPathOf(const std::string& hostPath) const;

  // The current directory as a Windows path ("" when outside every drive).
  std::string CurrentWindowsDirectory() const;

  DirCache& Cache() { return cache_; }

 private:
  struct Part {
    std::string text;
    bool windows;  // an ANSI Windows name; else a host name from a link
  };
  Location Walk(Location at, std::vector<Part> rest, bool followLast);
  std::shared_ptr<DirNode> Root(int drive, Seen& seen);
  bool Lookup(DirNode& dir, Seen& dirSeen, const Part& part, bool root,
              bool last, std::string& hostName, Seen& seen,
              std::shared_ptr<DirNode>& child, int32_t& error);
  bool InsideDrive(int drive, const std::string& target,
                   std::string& inside) const;
  bool Writable(int drive, const std::string& folder) const;

  std::string roots_[26];
  std::shared_ptr<DirNode> rootNodes_[26];
  std::string currentDirectory_;
  bool zIsHost_ = false;  // Z: is "/" because the tree has no dosdevices/
  // The running program's folder, found when a path on that Z: first asks.
  std::string ownFile_;
  mutable bool ownFolderFound_ = false;
  mutable std::string ownFolder_;
  DirCache cache_;
};

std::string JoinHost(const std::string& dir, const std::string& name);

// A prefix that Wine made and runs has a registry of its own beside drive_c
// (system.reg or user.reg); a plain machine folder has none.
bool HasWineRegistry(const std::string& prefix);

}  // namespace kld::host

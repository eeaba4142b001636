// The host's private-profile engine: GetPrivateProfileString and
// WritePrivateProfileString over INI files on the host's disk.
//
// It reads and edits by the INI grammar (ini/), the way Windows reads
// (sections and keys without regard to ASCII letter case and to blanks
// around them, values trimmed and stripped of one pair of surrounding
// quotes, the first of duplicate sections and keys wins) but line by line:
// every line an edit does not touch stays byte for byte, so comments, blank
// lines, odd spacing and duplicate keys such as device= in [386Enh] survive. A
// changed or new line is written key=value, as Windows writes it, with the
// file's dominant line end (CR LF for a new file).
//
// Cost, linear in the file's size: a changed file is read and parsed once,
// in one pass that finds its sections (a section's keys are indexed when it
// is first searched); a read of an unchanged file is then a stat and a
// lookup; a write writes the file out once. Memory: the file, plus about
// 30 bytes per section and 11 to 21 per key of each section searched.
//
// The file is reached through its folder, held open, and its name there:
// the name is never followed when it is a link, nothing but a regular file
// is opened (and never so that it could block), and the new file is made
// and renamed in that same folder, so no write lands outside the place the
// caller resolved (HostPaths confines that to the drive).
//
// Every write replaces the file atomically (a new file beside it, flushed,
// renamed over it) under a lock on the file's directory, so a crash never
// leaves half a file, a failed write leaves the old one, and two processes
// of ours never lose each other's edits. Programs that rewrite the file in
// place without that lock (Windows programs under Wine do) are caught: a
// read that saw the file change under it is read again; a write whose file
// changed between its read and its replace, or got bytes after the replace
// from a program that still had the old file open, is made again on the
// new contents, a bounded number of times.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/host/HostFd.h"

namespace kld::host {

// The profile files of one platform: reads go through a cache of parsed
// files, so that a file is parsed once per change however often it is read.
// Entries are kept per place (the folder's device and inode and the name in
// it). A cached file is used only while the file on disk still has its device,
// inode, size and modification and change times (to the nanosecond); one
// whose times are too recent to tell a later change in the same clock tick
// apart is compared byte for byte before use. Every write drops the file's
// entry.
class IniStore {
 public:
  // Where tests step in.
  struct Hooks {
    // The wall clock that file times are compared with (CLOCK_REALTIME).
    std::function<timespec()> now;
    // Every stat of a profile file passes through here, so that a test can
    // act a file system whose clock stands still.
    std::function<void(struct stat&)> filterStat;
    // After a file's bytes have been read, before its stat is taken again
    // to see whether it changed during the read.
    std::function<void(const std::string& hostFile)> afterRead;
    // After a write has read the file and made its edit, before it checks
    // that the file is still the one it read and replaces it (attempt 1, 2,
    // ...).
    std::function<void(const std::string& hostFile, int attempt)> beforeReplace;
    // Right after the new file has been renamed into place, before the old
    // one is checked for bytes written into it late.
    std::function<void(const std::string& hostFile, int attempt)> afterReplace;
    // When a write finds another program still writing into the file it
    // replaced and starts to wait for it to close the file.
    std::function<void(const std::string& hostFile)> whileWaiting;
    // How long a write waits for that at most, in milliseconds (a program
    // that keeps the file open for writing must not stop the setup).
    int writerWaitMs = 2000;
    // Whether a write has reached the disk when it returns (flushed): true
    // but for a machine that goes when its program ends (a dry run's
    // scratch machine), where a flush buys nothing.
    bool durable = true;
    // With durable: whether the folder a write renamed its file in is
    // flushed at once, or with the others by SyncFolders, at the caller's
    // moment (the host platform's: before it hands over to the user or to
    // another program). The file itself is flushed before its rename either
    // way, so a crash leaves the old file or the new one, whole.
    bool syncFoldersLater = false;
  };
  // What the store did, for tests and benchmarks.
  struct Counters {
    uint64_t reads = 0;        // whole files read into memory
    uint64_t parses = 0;       // files indexed
    uint64_t compares = 0;     // files compared with their cached copy
    uint64_t retries = 0;      // writes made again on changed contents
    uint64_t folderSyncs = 0;  // folders flushed after renames
  };

  IniStore();
  explicit IniStore(Hooks hooks);
  ~IniStore();
  IniStore(const IniStore&) = delete;
  IniStore& operator=(const IniStore&) = delete;

  // GetPrivateProfileString semantics on a host file: at most bufferSize - 1
  // characters; the default (trailing blanks and one pair of quotes removed)
  // when the file, the section or the key is absent or the key line has no
  // "=".
  std::string Get(const std::string& hostFile, const std::string& section,
                  const std::string& key, const std::string& def,
                  uint32_t bufferSize);

  // WritePrivateProfileString semantics: key == nullptr erases the section;
  // value == nullptr deletes the key; otherwise sets it, creating the key,
  // the section and the file as needed. An edit that changes nothing leaves
  // the file untouched. False when the file cannot be read or replaced (the
  // old file then stays), when it is read-only, when it kept changing under
  // every attempt, or when a text holds a line break or a NUL (it would
  // smuggle extra lines into the file).
  bool Put(const std::string& hostFile, const std::string& section,
           const char* key, const char* value);

  // The same on the file `name` (one component) in the folder dirFd (an
  // O_PATH descriptor will do), for a caller that has resolved the file's
  // place itself: a link there is not followed (a read gives the default, a
  // write is refused), a FIFO, device or socket is never opened (it is no
  // file: the default, false), and the write is renamed into place inside
  // dirFd. path names the file for the hooks only. folderChanged (when
  // given) tells whether the folder's entries were changed (a work file
  // made, renamed over the file or removed), so that the caller knows to
  // list the folder again. Get and Put above resolve a host path (a link as
  // its last component followed) and call these.
  std::string GetAt(int dirFd, const std::string& name, const std::string& path,
                    const std::string& section, const std::string& key,
                    const std::string& def, uint32_t bufferSize);
  bool PutAt(int dirFd, const std::string& name, const std::string& path,
             const std::string& section, const char* key, const char* value,
             bool* folderChanged = nullptr);

  const Counters& counters() const { return counters_; }

  // Flushes the folders whose renames wait for it (syncFoldersLater); the
  // store's end does it too.
  void SyncFolders();

  struct Cache;  // the parsed files, inside the engine

 private:
  // Keeps a descriptor of the folder fd for SyncFolders, once a folder.
  void SyncLater(int fd);

  Hooks hooks_;
  Counters counters_;
  std::unique_ptr<Cache> cache_;
  struct UnsyncedFolder {
    dev_t device;
    ino_t inode;
    UniqueFd fd;
  };
  std::vector<UnsyncedFolder> unsynced_;
};

// One call each on a store of its own (nothing cached between calls), for
// tools and tests.
std::string IniGet(const std::string& hostFile, const std::string& section,
                   const std::string& key, const std::string& def,
                   uint32_t bufferSize);
bool IniPut(const std::string& hostFile, const std::string& section,
            const char* key, const char* value);

}  // namespace kld::host

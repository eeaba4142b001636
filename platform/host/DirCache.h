// The folders the host path walk goes through: each held open (O_PATH), so
// that every step and every change is made relative to a folder already
// reached, and each with its listing for the case-insensitive lookup.
//
// A listing is used only while the folder's stamp (device, inode, change
// and modification times to the nanosecond, size, link count) is the one it
// was taken under, so another process's change is seen at the next lookup.
// Two changes in one tick of the clock the file system stamps with leave
// the same times, so a listing taken less than a tick (and the stamp's own
// granularity) after the folder's last change is used once and not kept:
// a later change is then sure to move the stamp. The setup's own changes
// drop the listing of each folder they touch.
//
// Within one run step a folder is looked at once: its stat, and a listing
// read in the step, serve every lookup of the step; the setup's own makes,
// renames and removes are written into that listing. A step ends where the
// setup hands over to the user or to other programs, so another program's
// change is seen from the next step on: as if it had come at the step's
// end. Nothing depends on the clock for that. The entry a lookup ends on is
// always looked at itself, and a name found missing is made only while it
// still is, so nothing another program made in the step is overwritten
// unseen.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/host/HostFd.h"

namespace kld::host {

// What a stat says about whether a folder's entries changed.
struct DirStamp {
  dev_t device = 0;
  ino_t inode = 0;
  int64_t modified = 0;  // ns since the epoch
  int64_t changed = 0;   // ns since the epoch
  int64_t size = 0;
  uint64_t links = 0;
};
bool operator==(const DirStamp& a, const DirStamp& b);

// A stat of an entry and the clock just before it was taken; a folder
// entered through its parent's kept listing is not looked at until its own
// listing is wanted (taken false until then).
struct Seen {
  struct stat st {};
  int64_t before = 0;
  bool taken = false;
};

struct Listing {
  std::vector<std::string> names;  // host names, in the folder's order
  // Upper-cased Windows-1252 name -> the first host name of that spelling
  // in byte order; the other host names of the same spelling beside it.
  std::unordered_map<std::string, std::string> byWindowsName;
  std::vector<std::pair<std::string, std::string>> sameSpelling;
  // Brought up to date with the setup's own changes since it was read: it
  // answers lookups, but its names are no longer in the folder's order.
  bool patched = false;

  // The setup made or removed the entry hostName itself.
  void Add(const std::string& hostName);
  void Remove(const std::string& hostName);

  // The host name a Windows (ANSI) name stands for: its exact spelling when
  // present, else the first in byte order in another letter case; nullptr
  // when none.
  const std::string* Find(const std::string& ansiName,
                          const std::string& exactHostName) const;
};

struct DirNode {
  UniqueFd fd;  // O_PATH | O_DIRECTORY
  // The folder opened for reading its entries, made at its first listing
  // and read again from its start for every later one: how often a folder
  // is listed depends on the clock (a listing of a folder that changed
  // within the clock's tick is not kept), and a listing then costs no open.
  mutable UniqueFd entries;
  dev_t device = 0;
  ino_t inode = 0;
  std::string hostPath;  // the path it was reached by, links resolved
  std::shared_ptr<const Listing> listing;
  DirStamp listedUnder;
  // The folder's stat taken in run step `lookedIn` (0: none yet), and a
  // listing read in step `listedIn` that is not kept beyond it.
  mutable uint64_t lookedIn = 0;
  mutable Seen stepSeen;
  uint64_t listedIn = 0;
  std::shared_ptr<const Listing> stepListing;
  // Which reading of the folder its listings come from, and for a child,
  // the parent's reading it was last looked at under: a child found again
  // under a newer reading is looked at before it is entered, since the
  // name may lead elsewhere by now.
  uint64_t reading = 0;
  uint64_t lookedUnder = 0;
  std::map<std::string, std::shared_ptr<DirNode>> children;
};

class DirCache {
 public:
  DirCache();

  // Test seams: the clock (ns, CLOCK_REALTIME) and the file system's stamp
  // granularity in ns (0: judged from each stamp). A granularity given also
  // cuts every stamp seen down to it, as such a file system would.
  void SetClockForTest(std::function<int64_t()> now);
  void SetGranularityForTest(int64_t ns);

  // A drive root, or nullptr when it cannot be opened.
  std::shared_ptr<DirNode> OpenRoot(const std::string& hostPath);
  // The root's stat taken now; false when the path no longer names the
  // folder held (it was replaced: the caller opens it again).
  bool LookRoot(const DirNode& root, Seen& seen) const;
  // lstat of name in dir. False (errno set) when it cannot be seen.
  bool Look(const DirNode& dir, const std::string& name, Seen& seen) const;
  // The folder's own stat, when not taken yet (once a step).
  void Take(const DirNode& dir, Seen& seen) const;
  // The folder's own stat taken now, for what it says of the folder as an
  // entry (its times, after the setup's own changes in it).
  void TakeNow(const DirNode& dir, Seen& seen) const;
  // The folder name in dir whose lstat is st; nullptr when it cannot be
  // opened or is no longer that folder.
  std::shared_ptr<DirNode> Child(DirNode& dir, const std::string& name,
                                 const struct stat& st);
  // The entries of dir, seen as `seen` (taken): the kept listing while its
  // stamp holds, else a fresh one (kept when settled). Empty when
  // unreadable.
  std::shared_ptr<const Listing> ListingOf(DirNode& dir, const Seen& seen);
  // The same in the folder's own order of entries: a patched listing is
  // read afresh.
  std::shared_ptr<const Listing> EntriesOf(DirNode& dir, const Seen& seen);
  // The kept listing while its stamp holds, or the listing of this step;
  // else nullptr. While it holds, no entry of the folder was added, removed
  // or renamed, so a child node kept for one of its names is still that
  // entry.
  std::shared_ptr<const Listing> Kept(const DirNode& dir,
                                      const Seen& seen) const;
  // The setup changed the folder's entries: its listings and its stat of
  // this step are gone.
  void Drop(DirNode& dir);
  // The setup made (added) or removed the entry hostName of dir itself: a
  // listing of this step is brought up to date, any other is dropped.
  void Patch(DirNode& dir, const std::string& hostName, bool added);
  // The listing read in this step, when there is one.
  std::shared_ptr<const Listing> OfThisStep(const DirNode& dir) const;
  // A listing for the rest of this step: the kept one while its stamp
  // holds, else a fresh one (kept beyond the step when settled). nullptr
  // when the folder cannot be read.
  std::shared_ptr<const Listing> ForThisStep(DirNode& dir, const Seen& seen);
  // Ends the run step: every folder is looked at again at its next lookup.
  void NextStep() { ++step_; }
  uint64_t Step() const { return step_; }
  // Whether a listing taken now of a folder seen so would be kept.
  bool Keepable(const Seen& seen) const;

  uint64_t Scans() const { return scans_; }

  // Whether a listing taken after a stat at `before` (ns) of a folder last
  // modified and changed at these times may be kept: the stamp's
  // granularity and one clock tick must lie between them.
  static bool Settled(int64_t modified, int64_t changed, int64_t before,
                      int64_t granularity, int64_t tick);
  // The granularity a stamp shows: whole seconds count as two (FAT stamps
  // even seconds), else the largest power of ten that divides its
  // nanoseconds.
  static int64_t GranularityOf(int64_t stamp);

 private:
  int64_t Now() const;
  DirStamp StampOf(const struct stat& st) const;
  std::shared_ptr<const Listing> Scan(const DirNode& dir);
  // Calls each(name) for every entry but "." and ".."; false when the
  // folder cannot be read.
  template <typename Each>
  bool ForEachEntry(const DirNode& dir, Each each);
  void Trim();

  std::function<int64_t()> now_;
  int64_t granularity_ = 0;
  int64_t tick_ = 0;
  uint64_t scans_ = 0;
  uint64_t step_ = 1;
  size_t nodes_ = 0;
  std::vector<std::weak_ptr<DirNode>> roots_;
};

}  // namespace kld::host

#include "platform/host/IniEngine.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "ini/Edit.h"
#include "ini/Index.h"
#include "ini/Lookup.h"
#include "platform/host/HostFd.h"

namespace kld::host {
namespace {

using ini::EditResult;
using ini::Index;
using ini::Splice;

int64_t Ns(const timespec& t) {
  return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The seed of an index's hashes: the clock and the process besides what
// the grammar takes on every platform.
uint64_t IndexSeed() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return ini::DefaultSeed() ^ uint64_t(Ns(t)) ^ uint64_t(getpid()) << 32;
}

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Size and modification time: what a write into the file changes. The
// change time too, where nothing but a write changes it (not for a file we
// unlinked by replacing it).
bool SameStamps(const struct stat& a, const struct stat& b, bool withCtime) {
  return a.st_size == b.st_size && SameTime(a.st_mtim, b.st_mtim) &&
         (!withCtime || SameTime(a.st_ctim, b.st_ctim));
}

bool SameVersion(const struct stat& a, const struct stat& b) {
  return SameFile(a, b) && SameStamps(a, b, true);
}

// Whether a file's times are old enough to tell every later change: a
// change stamps the file with the file system's clock, which runs at most a
// tick behind the wall clock (4 ms here, 10 ms on slow kernels) and is cut to
// the file system's granularity (1 ns, 100 ns, 10 ms; 1 or 2 s where the
// stamps carry no nanoseconds, as on FAT or ext4 with small inodes). Times
// older than that before the contents were known cannot come again, so
// equal times then mean equal contents; newer times can repeat within the
// same tick, and the contents must be compared.
bool Settled(const struct stat& st, const timespec& known) {
  bool coarse = st.st_mtim.tv_nsec == 0 && st.st_ctim.tv_nsec == 0;
  int64_t margin = coarse ? int64_t(2100) * 1000000 : int64_t(100) * 1000000;
  int64_t newest = std::max(Ns(st.st_mtim), Ns(st.st_ctim));
  return newest + margin < Ns(known);
}

// Files at least this large are not read (their offsets would not fit the
// index; no profile file comes near it).
constexpr uint64_t kMaxFile = ini::kLongestText;
constexpr int kReadTries = 8;
constexpr int kWriteAttempts = 8;
constexpr int kLateRounds = 32;
constexpr int kRecheckMs = 5;
constexpr size_t kCachedFiles = 4;
constexpr size_t kChunk = size_t(1) << 20;

using Text = std::shared_ptr<const std::string>;

// A file as read (or as written by us): the descriptor stays open so that
// the same file can be checked again after the path has moved on.
struct Snapshot {
  UniqueFd fd;
  bool exists = false;
  struct stat st {};
  timespec known{};  // the contents were `parts` at this time
  std::vector<Text> keep;
  std::vector<std::string_view> parts;
  std::shared_ptr<const Index> index;  // when parts is one whole text
};

bool WriteWhole(int fd, std::string_view data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

ssize_t PreadSome(int fd, char* buf, size_t n, off_t at) {
  for (;;) {
    ssize_t got = pread(fd, buf, n, at);
    if (got >= 0 || errno != EINTR) return got;
  }
}

// A link is followed, so that the file it names is the one replaced.
std::string RealTarget(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved)) return resolved;
  }
  return path;
}

// A profile file as the store reaches it: the folder that holds it, its
// name there (one component, never followed) and a host path naming it for
// the hooks.
struct Place {
  int dirFd;
  const std::string& name;
  const std::string& path;
};

bool OneComponent(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

// Which file a cache entry is for: the folder's identity and the name in
// it, so that no spelling of a path and no link on the way matters.
struct FileKey {
  dev_t device = 0;
  ino_t inode = 0;
  std::string name;
  bool operator==(const FileKey& o) const {
    return device == o.device && inode == o.inode && name == o.name;
  }
};

bool KeyOf(int dirFd, const std::string& name, FileKey& key) {
  struct stat st;
  if (fstat(dirFd, &st) != 0) return false;
  key.device = st.st_dev;
  key.inode = st.st_ino;
  key.name = name;
  return true;
}

}  // namespace

struct IniStore::Cache {
  struct Entry {
    FileKey key;
    Text text;
    std::shared_ptr<const Index> index;
    struct stat st {};
    timespec known{};
  };
  std::vector<Entry> entries;  // the most recently used first

  Entry* Find(const FileKey& key) {
    for (size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].key == key) {
        std::rotate(entries.begin(), entries.begin() + long(i),
                    entries.begin() + long(i) + 1);
        return &entries[0];
      }
    }
    return nullptr;
  }
  void Drop(const FileKey& key) {
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [&](const Entry& e) { return e.key == key; }),
                  entries.end());
  }
  void Keep(Entry entry) {
    Drop(entry.key);
    if (entries.size() == kCachedFiles) entries.pop_back();
    entries.insert(entries.begin(), std::move(entry));
  }

  // Whether read leases tell writers on this file system: asked once per
  // device, on a new file of ours that nobody has open for writing (some
  // file systems refuse every lease, or grant none to a file with writers
  // they cannot see).
  std::vector<std::pair<dev_t, bool>> leases;
  bool LeasesWork(int freshFd) {
    struct stat st;
    if (fstat(freshFd, &st) != 0) return false;
    for (const auto& d : leases) {
      if (d.first == st.st_dev) return d.second;
    }
    bool works = fcntl(freshFd, F_SETLEASE, F_RDLCK) == 0;
    if (works) fcntl(freshFd, F_SETLEASE, F_UNLCK);
    leases.emplace_back(st.st_dev, works);
    return works;
  }
};

namespace {

// The store's file work, with its hooks and counters at hand.
class Files {
 public:
  Files(const IniStore::Hooks& hooks, IniStore::Counters& counters)
      : hooks_(hooks), counters_(counters) {}

  timespec Now() const {
    if (hooks_.now) return hooks_.now();
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return t;
  }
  // The entry's own stat: a link there is a link, never what it names.
  bool Stat(const Place& at, struct stat& st) const {
    if (fstatat(at.dirFd, at.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      return false;
    }
    if (hooks_.filterStat) hooks_.filterStat(st);
    return true;
  }
  bool FStat(int fd, struct stat& st) const {
    if (fstat(fd, &st) != 0) return false;
    if (hooks_.filterStat) hooks_.filterStat(st);
    return true;
  }

  enum class Read { kFailed, kStable, kUnstable };

  // The whole file; read again while its size or modification time change
  // during the read (a program writing into it in place), a few times. Its
  // change time does not count: a rename over it or a chmod moves that
  // time, not the bytes.
  Read ReadStable(const Place& at, int fd, Snapshot& out) {
    for (int attempt = 0; attempt < kReadTries; ++attempt) {
      out.keep.clear();  // one copy in memory at a time
      out.parts.clear();
      timespec when = Now();
      struct stat before;
      if (!FStat(fd, before) || !S_ISREG(before.st_mode) ||
          uint64_t(before.st_size) >= kMaxFile) {
        return Read::kFailed;
      }
      auto text = std::make_shared<std::string>();
      text->resize(size_t(before.st_size));
      size_t got = 0;
      while (got < text->size()) {
        ssize_t n =
            PreadSome(fd, &(*text)[got], text->size() - got, off_t(got));
        if (n < 0) return Read::kFailed;
        if (n == 0) break;
        got += size_t(n);
      }
      text->resize(got);
      // A file that grew while it was read is read again.
      char more;
      ssize_t beyond = PreadSome(fd, &more, 1, off_t(got));
      if (beyond < 0) return Read::kFailed;
      ++counters_.reads;
      if (hooks_.afterRead) hooks_.afterRead(at.path);
      struct stat after;
      if (!FStat(fd, after)) return Read::kFailed;
      out.st = after;
      out.known = when;
      out.keep.assign(1, text);
      out.parts.assign(1, *text);
      out.index.reset();
      if (beyond == 0 && SameStamps(before, after, false) &&
          got == size_t(after.st_size)) {
        return Read::kStable;
      }
    }
    return Read::kUnstable;
  }

  void Parse(Snapshot& s) {
    ++counters_.parses;
    s.index = std::make_shared<const Index>(s.parts[0], IndexSeed());
  }

  // Whether the file behind fd holds exactly parts, read in pieces.
  bool ContentEquals(int fd, const std::vector<std::string_view>& parts) {
    ++counters_.compares;
    size_t total = 0;
    for (std::string_view part : parts) total += part.size();
    const size_t chunk = std::min(kChunk, total + 1);
    std::unique_ptr<char[]> buf(new char[chunk]);
    off_t at = 0;
    for (std::string_view part : parts) {
      while (!part.empty()) {
        size_t want = std::min(part.size(), chunk);
        ssize_t n = PreadSome(fd, buf.get(), want, at);
        if (n <= 0 || std::memcmp(buf.get(), part.data(), size_t(n)) != 0) {
          return false;
        }
        part.remove_prefix(size_t(n));
        at += n;
      }
    }
    return PreadSome(fd, buf.get(), 1, at) == 0;
  }

  // Whether the snapshot still holds, given the file's stat now.
  bool StillHolds(const Snapshot& s, const struct stat& now, bool withCtime) {
    return SameStamps(now, s.st, withCtime) &&
           (Settled(s.st, s.known) || ContentEquals(s.fd.Get(), s.parts));
  }

  // Whether the name still names the file of the snapshot, unchanged.
  bool StillThere(const Place& at, const Snapshot& s) {
    struct stat st;
    if (!s.exists) {
      return fstatat(at.dirFd, at.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) !=
                 0 &&
             errno == ENOENT;
    }
    return Stat(at, st) && SameFile(st, s.st) && StillHolds(s, st, true);
  }

  // A program that had the file open for writing when we renamed ours over
  // it goes on writing into the old one, which no name reaches any more;
  // wait (a little) until it has closed it, so that the old file's contents
  // are final. A read lease is granted only while nobody has the file open
  // for writing; asked for on a file without names, nobody can break it.
  // Where leases are not to be had (another owner, a network file system)
  // the comparison of contents alone must tell.
  void WaitForWriters(const Place& at, const Snapshot& s, bool leasesWork) {
    struct stat st;
    if (!leasesWork || !s.exists || fstat(s.fd.Get(), &st) != 0 ||
        st.st_nlink != 0) {
      return;
    }
    auto nobodyWrites = [&] {
      if (fcntl(s.fd.Get(), F_SETLEASE, F_RDLCK) != 0) return false;
      fcntl(s.fd.Get(), F_SETLEASE, F_UNLCK);
      return true;
    };
    if (nobodyWrites() || errno != EAGAIN) return;
    UniqueFd watch(inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
    if (!watch.Ok()) return;
    std::string self = "/proc/self/fd/" + std::to_string(s.fd.Get());
    if (inotify_add_watch(watch.Get(), self.c_str(), IN_CLOSE_WRITE) < 0) {
      return;
    }
    if (hooks_.whileWaiting) hooks_.whileWaiting(at.path);
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    // The close event comes a moment before the writer's write access is
    // dropped, so the lease is asked for again every few milliseconds too.
    while (!nobodyWrites() && errno == EAGAIN) {
      timespec t{};
      clock_gettime(CLOCK_MONOTONIC, &t);
      int64_t left = hooks_.writerWaitMs - (Ns(t) - Ns(start)) / 1000000;
      if (left <= 0) return;
      pollfd p{watch.Get(), POLLIN, 0};
      if (poll(&p, 1, int(std::min<int64_t>(left, kRecheckMs))) < 0 &&
          errno != EINTR) {
        return;
      }
      char events[4096];
      while (read(watch.Get(), events, sizeof events) > 0) {
      }
    }
  }

  // Whether a file we replaced got bytes after the snapshot of it was
  // taken (its times change on unlinking, so only size, modification time
  // and contents tell).
  bool WrittenLate(const Place& at, const Snapshot& s, bool leasesWork) {
    if (!s.exists) return false;
    WaitForWriters(at, s, leasesWork);
    struct stat st;
    return !FStat(s.fd.Get(), st) || !StillHolds(s, st, false);
  }

  // The file at its place as a snapshot: from the cache when the file there
  // is still the cached one, else read and indexed. kUnstable: it kept
  // changing while it was read (the snapshot holds the last read, not
  // indexed). Nothing but a regular file is opened: a link there is not
  // followed, and a FIFO, device or socket is refused on its stat (opening
  // a device can act on it); one put there after that stat is still opened
  // without blocking and refused.
  Read Open(IniStore::Cache& cache, const Place& place, const FileKey& key,
            Snapshot& out, bool& missing) {
    missing = false;
    out = Snapshot();
    struct stat st;
    if (!Stat(place, st)) {
      missing = errno == ENOENT;
      return Read::kFailed;
    }
    if (!S_ISREG(st.st_mode)) return Read::kFailed;
    out.fd = UniqueFd(OpenRegularAt(place.dirFd, place.name, O_RDONLY));
    if (!out.fd.Ok()) {
      missing = errno == ENOENT;
      return Read::kFailed;
    }
    out.exists = true;
    if (!FStat(out.fd.Get(), st) || !S_ISREG(st.st_mode)) return Read::kFailed;
    if (IniStore::Cache::Entry* e = cache.Find(key)) {
      if (SameVersion(st, e->st)) {
        timespec at = Now();
        if (Settled(e->st, e->known) ||
            ContentEquals(out.fd.Get(), {std::string_view(*e->text)})) {
          if (!Settled(e->st, e->known)) e->known = at;
          out.st = e->st;
          out.known = e->known;
          out.keep.assign(1, e->text);
          out.parts.assign(1, *e->text);
          out.index = e->index;
          return Read::kStable;
        }
      }
      // Gone before the new copy is read, so that two never coexist.
      cache.Drop(key);
    }
    Read r = ReadStable(place, out.fd.Get(), out);
    if (r == Read::kStable) Parse(out);
    return r;
  }

 private:
  const IniStore::Hooks& hooks_;
  IniStore::Counters& counters_;
};

// Writes the parts to a new file temp in the folder dirFd and flushes it;
// out is left open on it for reading only (a descriptor of ours open for
// writing would count as another writer).
bool WriteNew(int dirFd, const std::string& temp, mode_t perms, bool setMode,
              bool flush, const std::vector<std::string_view>& parts,
              UniqueFd& out) {
  // Only a writer holding the directory lock uses this name, so one that is
  // there already was left by a writer that crashed. O_EXCL makes the file
  // itself, never one a link there names.
  unlinkat(dirFd, temp.c_str(), 0);
  UniqueFd w(openat(dirFd, temp.c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    perms));
  if (!w.Ok()) return false;
  bool ok = true;
  for (std::string_view part : parts) ok = ok && WriteWhole(w.Get(), part);
  ok = ok && (!setMode || fchmod(w.Get(), perms) == 0) &&
       (!flush || fsync(w.Get()) == 0);
  if (ok) {
    // Opened again by its name: it must still be the file just written.
    struct stat written;
    struct stat opened;
    out = UniqueFd(OpenRegularAt(dirFd, temp, O_RDONLY, 0, &opened));
    ok = out.Ok() && fstat(w.Get(), &written) == 0 && SameFile(written, opened);
  }
  ok = w.Close() && ok;
  if (!ok) {
    out = UniqueFd();
    unlinkat(dirFd, temp.c_str(), 0);
  }
  return ok;
}

// Renames temp over name, both in the folder dirFd (a link named name is
// replaced itself, never followed); where name did not exist, only while it
// still does not (another program may have made it meanwhile). EEXIST then.
bool Replace(int dirFd, const std::string& temp, const std::string& name,
             bool targetExisted) {
  if (!targetExisted) {
    if (renameat2(dirFd, temp.c_str(), dirFd, name.c_str(), RENAME_NOREPLACE) ==
        0) {
      return true;
    }
    if (errno != EINVAL && errno != ENOSYS) return false;
  }
  return renameat(dirFd, temp.c_str(), dirFd, name.c_str()) == 0;
}

// The folder of a host path (its last component followed when it is a
// link), opened, and the file's name in it.
bool SplitHostFile(const std::string& hostFile, UniqueFd& dir,
                   std::string& name, std::string& target) {
  target = RealTarget(hostFile);
  size_t slash = target.rfind('/');
  std::string folder = slash == std::string::npos ? "."
                       : slash == 0               ? "/"
                                                  : target.substr(0, slash);
  name = slash == std::string::npos ? target : target.substr(slash + 1);
  if (!OneComponent(name)) return false;
  dir = UniqueFd(open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  return dir.Ok();
}

}  // namespace

IniStore::IniStore() : IniStore(Hooks()) {}
IniStore::IniStore(Hooks hooks)
    : hooks_(std::move(hooks)), cache_(std::make_unique<Cache>()) {}
IniStore::~IniStore() { SyncFolders(); }

void IniStore::SyncLater(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) {
    fsync(fd);
    return;
  }
  for (const UnsyncedFolder& folder : unsynced_) {
    if (folder.device == st.st_dev && folder.inode == st.st_ino) return;
  }
  // An open of its own: a duplicate would share the write's lock and hold
  // it past the write.
  UniqueFd kept(openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!kept.Ok()) {
    fsync(fd);
    return;
  }
  unsynced_.push_back({st.st_dev, st.st_ino, std::move(kept)});
}

void IniStore::SyncFolders() {
  for (const UnsyncedFolder& folder : unsynced_) {
    fsync(folder.fd.Get());
    ++counters_.folderSyncs;
  }
  unsynced_.clear();
}

std::string IniStore::Get(const std::string& hostFile,
                          const std::string& section, const std::string& key,
                          const std::string& def, uint32_t bufferSize) {
  UniqueFd dir;
  std::string name;
  std::string target;
  if (!SplitHostFile(hostFile, dir, name, target)) {
    return ini::Lookup(nullptr, section, key, def, bufferSize);
  }
  return GetAt(dir.Get(), name, target, section, key, def, bufferSize);
}

bool IniStore::Put(const std::string& hostFile, const std::string& section,
                   const char* key, const char* value) {
  UniqueFd dir;
  std::string name;
  std::string target;
  return SplitHostFile(hostFile, dir, name, target) &&
         PutAt(dir.Get(), name, target, section, key, value);
}

std::string IniStore::GetAt(int dirFd, const std::string& name,
                            const std::string& path, const std::string& section,
                            const std::string& key, const std::string& def,
                            uint32_t bufferSize) {
  FileKey fileKey;
  if (!OneComponent(name) || !KeyOf(dirFd, name, fileKey)) {
    return ini::Lookup(nullptr, section, key, def, bufferSize);
  }
  const Place at{dirFd, name, path};
  Files files(hooks_, counters_);
  // A cached file whose times are settled is used on a stat alone.
  struct stat st;
  if (files.Stat(at, st) && S_ISREG(st.st_mode)) {
    Cache::Entry* e = cache_->Find(fileKey);
    if (e && SameVersion(st, e->st) && Settled(e->st, e->known)) {
      return ini::Lookup(e->index.get(), section, key, def, bufferSize);
    }
  }
  // No lock: writers of ours replace the file by a rename, and a change in
  // place by another program shows in the file's size or times.
  Snapshot s;
  bool missing = false;
  switch (files.Open(*cache_, at, fileKey, s, missing)) {
    case Files::Read::kFailed:
      cache_->Drop(fileKey);
      return ini::Lookup(nullptr, section, key, def, bufferSize);
    case Files::Read::kUnstable: {
      // Still changing after every read: the last read answers, uncached.
      Index x(s.parts[0], IndexSeed());
      ++counters_.parses;
      return ini::Lookup(&x, section, key, def, bufferSize);
    }
    case Files::Read::kStable:
      break;
  }
  std::string result =
      ini::Lookup(s.index.get(), section, key, def, bufferSize);
  Cache::Entry* e = cache_->Find(fileKey);
  if (!e || e->index != s.index) {
    cache_->Keep(Cache::Entry{fileKey, s.keep[0], s.index, s.st, s.known});
  }
  return result;
}

bool IniStore::PutAt(int dirFd, const std::string& name,
                     const std::string& path, const std::string& section,
                     const char* key, const char* value, bool* folderChanged) {
  if (folderChanged) *folderChanged = false;
  FileKey fileKey;
  if (!ini::CleanArguments(section, key, value) || !OneComponent(name) ||
      !KeyOf(dirFd, name, fileKey)) {
    return false;
  }
  const Place at{dirFd, name, path};
  // Whatever happens, the next read reads the file again.
  struct DropOnExit {
    Cache& cache;
    const FileKey& key;
    ~DropOnExit() { cache.Drop(key); }
  } dropOnExit{*cache_, fileKey};
  const std::string temp = "." + name + ".kld-new";

  // The lock is on the directory: it exists before the file does, and the
  // file it guards is replaced by every write. It goes with the descriptor
  // (one that can be locked and flushed, dirFd may be O_PATH).
  UniqueFd lockFd(openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!lockFd.Ok()) return false;
  while (flock(lockFd.Get(), LOCK_EX) != 0) {
    if (errno != EINTR) return false;
  }

  Files files(hooks_, counters_);
  // `expect` is what the name must still name when ours replaces it; `from`
  // is what the edit is made on. They differ only after a program wrote
  // into the file we had replaced: then the name names our own file and
  // the edit is made again on the other program's bytes.
  Snapshot expect;
  bool missing = false;
  auto openExpect = [&] {
    Files::Read r = files.Open(*cache_, at, fileKey, expect, missing);
    if (r == Files::Read::kStable) return true;
    if (r == Files::Read::kFailed && missing) {
      expect = Snapshot();
      return true;
    }
    return false;
  };
  if (!openExpect()) return false;
  Snapshot from;
  bool separate = false;  // `from` is not `expect`

  // A change found before the replace leaves the other program's file in
  // place, so giving up then loses nothing. A change found after it leaves
  // our file made on contents that were not final: that is mended by
  // another round however many rounds were spent, up to a hard limit.
  for (int attempt = 1;; ++attempt) {
    const Snapshot& base = separate ? from : expect;
    Splice sp;
    std::shared_ptr<const Index> empty;
    const Index* x = base.index.get();
    if (!x) {
      empty = std::make_shared<const Index>(std::string_view(), IndexSeed());
      x = empty.get();
    }
    switch (ini::MakeEdit(*x, section, key, value, sp)) {
      case EditResult::kRefused:
        return false;
      case EditResult::kUnchanged:
        // Our file must still give way to the other program's bytes.
        if (!separate) return true;
        break;
      case EditResult::kChanged:
        break;
    }
    // A read-only file stays as it is, as on Windows.
    if (expect.exists && (expect.st.st_mode & 0222) == 0) return false;

    if (hooks_.beforeReplace) hooks_.beforeReplace(path, attempt);
    if (!files.StillThere(at, expect)) {
      // Changed since it was read: read it again and make the edit on that.
      ++counters_.retries;
      if (attempt >= kWriteAttempts) return false;
      separate = false;
      from = Snapshot();
      if (!openExpect()) return false;
      continue;
    }

    std::string_view text = x->Text();
    std::vector<std::string_view> parts = {text.substr(0, sp.at), sp.insert,
                                           text.substr(sp.at + sp.remove)};
    timespec writing = files.Now();
    mode_t perms = expect.exists ? (expect.st.st_mode & 07777) : 0666;
    UniqueFd ours;
    // From here the folder's entries change (the work file at least).
    if (folderChanged) *folderChanged = true;
    if (!WriteNew(dirFd, temp, perms, expect.exists, hooks_.durable, parts,
                  ours)) {
      return false;
    }
    bool leasesWork = cache_->LeasesWork(ours.Get());
    if (!Replace(dirFd, temp, name, expect.exists)) {
      bool raced = errno == EEXIST;
      unlinkat(dirFd, temp.c_str(), 0);
      if (!raced) return false;
      ++counters_.retries;
      if (attempt >= kWriteAttempts) return false;
      if (!openExpect()) return false;
      continue;
    }
    // The rename reaches the disk.
    if (hooks_.durable && hooks_.syncFoldersLater) {
      SyncLater(lockFd.Get());
    } else if (hooks_.durable) {
      fsync(lockFd.Get());
      ++counters_.folderSyncs;
    }
    if (hooks_.afterReplace) hooks_.afterReplace(path, attempt);

    // The replaced file and the one the edit was made on must have got no
    // bytes since they were read; otherwise those bytes are in no file with
    // a name now, and the edit is made again on them.
    bool expectLate = files.WrittenLate(at, expect, leasesWork);
    bool fromLate =
        separate && !expectLate && files.WrittenLate(at, from, leasesWork);
    if (!expectLate && !fromLate) return true;
    ++counters_.retries;
    if (attempt >= kLateRounds) return false;
    // What the name names now is our own file, with the parts we wrote.
    Snapshot mine;
    mine.exists = true;
    if (!files.FStat(ours.Get(), mine.st)) return false;
    mine.fd = std::move(ours);
    mine.known = writing;
    mine.keep = base.keep;
    mine.keep.push_back(
        std::make_shared<const std::string>(std::move(sp.insert)));
    mine.parts = {parts[0], *mine.keep.back(), parts[2]};
    Snapshot next;
    next.fd = std::move((expectLate ? expect : from).fd);
    next.exists = true;
    if (files.ReadStable(at, next.fd.Get(), next) != Files::Read::kStable) {
      return false;
    }
    files.Parse(next);
    expect = std::move(mine);
    from = std::move(next);
    separate = true;
  }
}

std::string IniGet(const std::string& hostFile, const std::string& section,
                   const std::string& key, const std::string& def,
                   uint32_t bufferSize) {
  return IniStore().Get(hostFile, section, key, def, bufferSize);
}

bool IniPut(const std::string& hostFile, const std::string& section,
            const char* key, const char* value) {
  return IniStore().Put(hostFile, section, key, value);
}

}  // namespace kld::host

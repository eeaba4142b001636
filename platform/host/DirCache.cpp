#include "platform/host/DirCache.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <time.h>

#include <algorithm>

#include "platform/StampGranularity.h"
#include "platform/host/Cp1252.h"

namespace kld::host {
namespace {

constexpr int64_t kSecond = 1000000000;
// More folders than a run goes through; past it the tree starts afresh.
constexpr size_t kMaxNodes = 256;

int64_t Ns(const struct timespec& t) {
  return static_cast<int64_t>(t.tv_sec) * kSecond + t.tv_nsec;
}

// The upper-cased Windows-1252 form of a host name, the key its Windows
// name is found by; false when it has none. Most names are ASCII and take
// no conversion.
bool WindowsKey(const char* hostName, std::string& key) {
  const uint8_t* upper = AnsiUpperBytes();
  key.clear();
  for (const char* c = hostName; *c; ++c) {
    unsigned char byte = static_cast<unsigned char>(*c);
    if (byte >= 0x80) {
      bool ok = true;
      key = AnsiUpper(AnsiFromUtf8(hostName, &ok));
      return ok;
    }
    key += static_cast<char>(upper[byte]);
  }
  return true;
}

int64_t Cut(int64_t stamp, int64_t granularity) {
  if (granularity <= 1) return stamp;
  int64_t rest = stamp % granularity;
  if (rest < 0) rest += granularity;
  return stamp - rest;
}

}  // namespace

bool operator==(const DirStamp& a, const DirStamp& b) {
  return a.device == b.device && a.inode == b.inode &&
         a.modified == b.modified && a.changed == b.changed &&
         a.size == b.size && a.links == b.links;
}

const std::string* Listing::Find(const std::string& ansiName,
                                 const std::string& exactHostName) const {
  const std::string key = AnsiUpper(ansiName);
  auto first = byWindowsName.find(key);
  if (first == byWindowsName.end()) return nullptr;
  if (first->second != exactHostName) {
    for (const auto& [otherKey, name] : sameSpelling) {
      if (otherKey == key && name == exactHostName) return &name;
    }
  }
  return &first->second;
}

void Listing::Add(const std::string& hostName) {
  if (std::find(names.begin(), names.end(), hostName) != names.end()) return;
  names.push_back(hostName);
  patched = true;
  std::string key;
  if (!WindowsKey(hostName.c_str(), key)) return;
  auto [at, added] = byWindowsName.emplace(key, hostName);
  if (added) return;
  std::string other = hostName;
  if (other < at->second) std::swap(other, at->second);
  sameSpelling.emplace_back(key, std::move(other));
}

void Listing::Remove(const std::string& hostName) {
  auto named = std::find(names.begin(), names.end(), hostName);
  if (named == names.end()) return;
  names.erase(named);
  patched = true;
  std::string key;
  if (!WindowsKey(hostName.c_str(), key)) return;
  auto lead = byWindowsName.find(key);
  if (lead == byWindowsName.end()) return;
  auto other = sameSpelling.end();
  for (auto it = sameSpelling.begin(); it != sameSpelling.end(); ++it) {
    if (it->first != key) continue;
    if (lead->second != hostName && it->second == hostName) {
      sameSpelling.erase(it);
      return;
    }
    if (other == sameSpelling.end() || it->second < other->second) other = it;
  }
  if (lead->second != hostName) return;
  // The next in byte order leads the spelling now.
  if (other == sameSpelling.end()) {
    byWindowsName.erase(lead);
  } else {
    lead->second = std::move(other->second);
    sameSpelling.erase(other);
  }
}

DirCache::DirCache() {
  struct timespec res;
  tick_ = clock_getres(CLOCK_REALTIME_COARSE, &res) == 0 ? Ns(res) : 0;
  // Without a coarse clock to ask, the longest tick Linux has (HZ=100).
  if (tick_ <= 0) tick_ = kSecond / 100;
}

void DirCache::SetClockForTest(std::function<int64_t()> now) {
  now_ = std::move(now);
}

void DirCache::SetGranularityForTest(int64_t ns) { granularity_ = ns; }

int64_t DirCache::Now() const {
  if (now_) return now_();
  struct timespec t;
  clock_gettime(CLOCK_REALTIME, &t);
  return Ns(t);
}

DirStamp DirCache::StampOf(const struct stat& st) const {
  DirStamp s;
  s.device = st.st_dev;
  s.inode = st.st_ino;
  s.modified = Cut(Ns(st.st_mtim), granularity_);
  s.changed = Cut(Ns(st.st_ctim), granularity_);
  s.size = st.st_size;
  s.links = st.st_nlink;
  return s;
}

int64_t DirCache::GranularityOf(int64_t stamp) {
  return StampGranularity(stamp, kSecond);
}

bool DirCache::Settled(int64_t modified, int64_t changed, int64_t before,
                       int64_t granularity, int64_t tick) {
  int64_t margin = granularity + tick;
  return before - modified >= margin && before - changed >= margin;
}

std::shared_ptr<DirNode> DirCache::OpenRoot(const std::string& hostPath) {
  int fd = open(hostPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  auto node = std::make_shared<DirNode>();
  node->fd = UniqueFd(fd);
  struct stat st;
  if (fstat(fd, &st) != 0) return nullptr;
  node->device = st.st_dev;
  node->inode = st.st_ino;
  node->hostPath = hostPath;
  roots_.push_back(node);
  return node;
}

bool DirCache::LookRoot(const DirNode& root, Seen& seen) const {
  if (root.lookedIn == step_) {
    seen = root.stepSeen;
    return true;
  }
  seen.before = Now();
  seen.taken = true;
  const bool same = stat(root.hostPath.c_str(), &seen.st) == 0 &&
                    S_ISDIR(seen.st.st_mode) && seen.st.st_dev == root.device &&
                    seen.st.st_ino == root.inode;
  if (same) {
    root.lookedIn = step_;
    root.stepSeen = seen;
  }
  return same;
}

bool DirCache::Look(const DirNode& dir, const std::string& name,
                    Seen& seen) const {
  seen.before = Now();
  seen.taken = true;
  return fstatat(dir.fd.Get(), name.c_str(), &seen.st, AT_SYMLINK_NOFOLLOW) ==
         0;
}

void DirCache::Take(const DirNode& dir, Seen& seen) const {
  if (seen.taken) return;
  if (dir.lookedIn == step_) {
    seen = dir.stepSeen;
    return;
  }
  seen.before = Now();
  seen.taken = fstat(dir.fd.Get(), &seen.st) == 0;
  if (seen.taken) {
    dir.lookedIn = step_;
    dir.stepSeen = seen;
  }
}

void DirCache::TakeNow(const DirNode& dir, Seen& seen) const {
  seen.before = Now();
  seen.taken = fstat(dir.fd.Get(), &seen.st) == 0;
}

void DirCache::Drop(DirNode& dir) {
  dir.listing.reset();
  dir.stepListing.reset();
  dir.listedIn = 0;
  dir.lookedIn = 0;
}

void DirCache::Patch(DirNode& dir, const std::string& hostName, bool added) {
  std::shared_ptr<const Listing> step = OfThisStep(dir);
  if (!added) dir.children.erase(hostName);
  if (!step) {
    Drop(dir);
    return;
  }
  auto patched = std::make_shared<Listing>(*step);
  if (added) {
    patched->Add(hostName);
  } else {
    patched->Remove(hostName);
  }
  // The folder's stat of the step stays: its listing is what lookups need,
  // and a reading made later in the step is kept under the old stamp only,
  // so the next step reads the folder again.
  dir.listing.reset();
  dir.stepListing = std::move(patched);
}

std::shared_ptr<const Listing> DirCache::EntriesOf(DirNode& dir,
                                                   const Seen& seen) {
  std::shared_ptr<const Listing> step = OfThisStep(dir);
  if (step && step->patched) {
    dir.stepListing.reset();
    dir.listedIn = 0;
  }
  return ListingOf(dir, seen);
}

std::shared_ptr<const Listing> DirCache::OfThisStep(const DirNode& dir) const {
  return dir.listedIn == step_ ? dir.stepListing : nullptr;
}

std::shared_ptr<DirNode> DirCache::Child(DirNode& dir, const std::string& name,
                                         const struct stat& st) {
  auto known = dir.children.find(name);
  if (known != dir.children.end() && known->second->device == st.st_dev &&
      known->second->inode == st.st_ino) {
    known->second->lookedUnder = dir.reading;
    return known->second;
  }
  int fd = openat(dir.fd.Get(), name.c_str(),
                  O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return nullptr;
  auto node = std::make_shared<DirNode>();
  node->fd = UniqueFd(fd);
  struct stat opened;
  if (fstat(fd, &opened) != 0 || opened.st_dev != st.st_dev ||
      opened.st_ino != st.st_ino) {
    return nullptr;  // replaced between the look and the open
  }
  node->device = st.st_dev;
  node->inode = st.st_ino;
  node->hostPath = dir.hostPath == "/" ? "/" + name : dir.hostPath + "/" + name;
  node->lookedUnder = dir.reading;
  if (++nodes_ > kMaxNodes) Trim();
  dir.children[name] = node;
  return node;
}

void DirCache::Trim() {
  // Nodes a caller still holds stay alive through its own references.
  for (const std::weak_ptr<DirNode>& weak : roots_) {
    if (std::shared_ptr<DirNode> root = weak.lock()) root->children.clear();
  }
  roots_.erase(std::remove_if(roots_.begin(), roots_.end(),
                              [](const std::weak_ptr<DirNode>& weak) {
                                return weak.expired();
                              }),
               roots_.end());
  nodes_ = 0;
}

std::shared_ptr<const Listing> DirCache::Kept(const DirNode& dir,
                                              const Seen& seen) const {
  if (seen.taken && dir.listing && dir.listedUnder == StampOf(seen.st)) {
    return dir.listing;
  }
  return OfThisStep(dir);
}

bool DirCache::Keepable(const Seen& seen) const {
  if (!seen.taken) return false;
  DirStamp stamp = StampOf(seen.st);
  int64_t granularity = granularity_ > 0
                            ? granularity_
                            : std::max(GranularityOf(Ns(seen.st.st_mtim)),
                                       GranularityOf(Ns(seen.st.st_ctim)));
  return Settled(stamp.modified, stamp.changed, seen.before, granularity,
                 tick_);
}

std::shared_ptr<const Listing> DirCache::ListingOf(DirNode& dir,
                                                   const Seen& seen) {
  std::shared_ptr<const Listing> listing =
      seen.taken ? ForThisStep(dir, seen) : nullptr;
  return listing ? listing : std::make_shared<const Listing>();
}

std::shared_ptr<const Listing> DirCache::ForThisStep(DirNode& dir,
                                                     const Seen& seen) {
  if (std::shared_ptr<const Listing> kept = Kept(dir, seen)) return kept;
  dir.listing.reset();
  std::shared_ptr<const Listing> fresh = Scan(dir);
  if (!fresh) return nullptr;
  dir.reading = scans_;
  if (Keepable(seen)) {
    dir.listing = fresh;
    dir.listedUnder = StampOf(seen.st);
  }
  dir.stepListing = fresh;
  dir.listedIn = step_;
  return fresh;
}

template <typename Each>
bool DirCache::ForEachEntry(const DirNode& dir, Each each) {
  ++scans_;
  if (!dir.entries.Ok()) {
    dir.entries =
        UniqueFd(openat(dir.fd.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.entries.Ok()) return false;
  } else if (lseek(dir.entries.Get(), 0, SEEK_SET) != 0) {
    return false;
  }
  const int fd = dir.entries.Get();
  alignas(struct dirent64) char buffer[32768];
  for (;;) {
    ssize_t n = getdents64(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    for (ssize_t at = 0; at < n;) {
      const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
      at += entry->d_reclen;
      const char* name = entry->d_name;
      if (name[0] == '.' &&
          (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) {
        continue;
      }
      each(name);
    }
  }
}

std::shared_ptr<const Listing> DirCache::Scan(const DirNode& dir) {
  auto listing = std::make_shared<Listing>();
  if (!ForEachEntry(dir, [&listing](const char* name) {
        listing->names.emplace_back(name);
      })) {
    return nullptr;
  }
  listing->byWindowsName.reserve(listing->names.size());
  std::string key;
  for (const std::string& name : listing->names) {
    if (!WindowsKey(name.c_str(), key)) continue;
    auto [at, added] = listing->byWindowsName.emplace(key, name);
    if (added) continue;
    // Names that differ in letter case only: the first in byte order
    // leads, the others wait beside it.
    std::string other = name;
    if (other < at->second) std::swap(other, at->second);
    listing->sameSpelling.emplace_back(key, std::move(other));
  }
  return listing;
}

}  // namespace kld::host

#include "platform/host/HostPaths.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/Platform.h"
#include "platform/host/Cp1252.h"

namespace kld::host {
namespace {

// The path the kernel gives the place it opens: one open and one look at
// its descriptor's link, where realpath looks at every component.
std::string RealPath(const std::string& path) {
  const int fd = open(path.c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0) return "";
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char buffer[PATH_MAX];
  ssize_t n = readlink(link, buffer, sizeof buffer - 1);
  close(fd);
  if (n > 0 && buffer[0] == '/')
    return std::string(buffer, static_cast<size_t>(n));
  // Without /proc.
  return realpath(path.c_str(), buffer) ? buffer : "";
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Every Linux path walk gives up after this many links, and so do we.
constexpr int kMaxLinks = 40;

std::string ProcessDirectory() {
  char buffer[PATH_MAX];
  if (!getcwd(buffer, sizeof buffer)) return "/";
  return buffer;
}

// Lexical clean-up of an absolute host path ("." and ".." and doubled
// slashes), for names whose folders do not exist.
std::string CleanHostPath(const std::string& path) {
  std::vector<std::string> parts;
  size_t i = 0;
  // The bound includes size() so that the last part is handled by the same code; "/a//b/../c"
  // gives the parts a and c, and so "/a/c".
  while (i <= path.size()) {
    size_t end = path.find('/', i);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(i, end - i);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = end + 1;
  }
  std::string out;
  for (const std::string& part : parts) out += "/" + part;
  return out.empty() ? "/" : out;
}

// The canonical form of a host path that may not exist yet: the longest
// existing head resolved, the rest appended as given.
std::string CanonicalHostPath(const std::string& path) {
  std::string clean = CleanHostPath(path);
  std::string head = clean;
  std::string tail;
  while (true) {
    std::string real = RealPath(head);
    // With /srv/x a link to /data, "/srv/x/new/f" fails twice while tail grows to "new/f"; then
    // "/srv/x" resolves and the result is "/data/new/f".
    if (!real.empty()) return tail.empty() ? real : JoinHost(real, tail);
    size_t slash = head.rfind('/');
    if (slash == std::string::npos || head == "/") return clean;
    std::string name = head.substr(slash + 1);
    tail = tail.empty() ? name : name + "/" + tail;
    head = slash == 0 ? "/" : head.substr(0, slash);
  }
}

}  // namespace

std::string JoinHost(const std::string& dir, const std::string& name) {
  if (dir.empty() || dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

bool HasWineRegistry(const std::string& prefix) {
  struct stat st;
  for (const char* hive : {"system.reg", "user.reg"}) {
    if (!prefix.empty() && stat(JoinHost(prefix, hive).c_str(), &st) == 0 &&
        S_ISREG(st.st_mode))
      return true;
  }
  return false;
}

HostPaths::HostPaths(const std::string& prefix,
                     const std::string& currentDirectory,
                     const std::string& ownFile)
    : currentDirectory_(currentDirectory), ownFile_(ownFile) {
  std::string devices = JoinHost(prefix, "dosdevices");
  if (IsDirectory(devices)) {
    // Wine names the links "c:", "d:" ...; "c::" and the like are raw
    // devices, not drives.
    DIR* dir = opendir(devices.c_str());
    if (dir) {
      while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name.size() != 2 || name[1] != ':') continue;
        char letter = name[0];
        if (letter >= 'a' && letter <= 'z') letter -= 'a' - 'A';
        if (letter < 'A' || letter > 'Z') continue;
        std::string root = RealPath(JoinHost(devices, name));
        if (!root.empty() && IsDirectory(root)) roots_[letter - 'A'] = root;
      }
      closedir(dir);
    }
  } else {
    std::string c = RealPath(JoinHost(prefix, "drive_c"));
    roots_['C' - 'A'] = c.empty() ? JoinHost(prefix, "drive_c") : c;
    roots_['Z' - 'A'] = "/";
    zIsHost_ = true;
  }
}

const std::string& HostPaths::DriveRoot(char letter) const {
  // The result is a reference, so the answer for a bad letter needs an object that outlives the
  // call.
  static const std::string kNone;
  if (letter >= 'a' && letter <= 'z') letter -= 'a' - 'A';
  if (letter < 'A' || letter > 'Z') return kNone;
  return roots_[letter - 'A'];
}

std::string HostPaths::CurrentWindowsDirectory() const {
  std::string host =
      currentDirectory_.empty() ? ProcessDirectory() : currentDirectory_;
  return WindowsPathOf(host);
}

std::string HostPaths::AbsoluteWindowsPath(
    const std::string& windowsPath) const {
  std::string path = windowsPath;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  // Slashes were turned above, so "//server/share" is refused here as well.
  if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\') return "";

  std::string base;  // an absolute Windows path the rest is taken against
  std::string rest;
  bool hasDrive = path.size() >= 2 && path[1] == ':' &&
                  ((path[0] >= 'A' && path[0] <= 'Z') ||
                   (path[0] >= 'a' && path[0] <= 'z'));
  if (hasDrive) {
    // Clearing this bit makes an ASCII letter upper case, 0x63 to 0x43 for c. Resolve relies on it
    // when it subtracts 'A' to get the table index.
    char letter = static_cast<char>(path[0] & ~0x20);
    rest = path.substr(2);
    if (!rest.empty() && rest[0] == '\\') {
      base = std::string(1, letter) + ":\\";
    } else {
      // "C:name": against the current directory when it is on that drive.
      std::string current = CurrentWindowsDirectory();
      // With the current directory C:\work, "C:a" becomes C:\work\a, while "D:a" becomes D:\a, as
      // no directory is remembered per drive.
      base = (!current.empty() && current[0] == letter)
                 ? current
                 : std::string(1, letter) + ":\\";
    }
  } else {
    std::string current = CurrentWindowsDirectory();
    if (current.empty()) return "";
    rest = path;
    base = (!rest.empty() && rest[0] == '\\') ? current.substr(0, 3) : current;
  }

  std::vector<std::string> parts;
  // Base C:\work and rest "..\tmp\.\f" join to "work\..\tmp\.\f", which leaves tmp and f. The
  // empty parts that a bare root or a leading backslash brings are dropped below.
  std::string all = base.substr(3) + "\\" + rest;
  size_t i = 0;
  while (i <= all.size()) {
    size_t end = all.find('\\', i);
    if (end == std::string::npos) end = all.size();
    std::string part = all.substr(i, end - i);
    if (part == "..") {
      // At the drive's root ".." has no effect, so C:\..\a is C:\a and no ".." from a Windows path
      // reaches Walk.
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = end + 1;
  }
  std::string out = base.substr(0, 3);
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k) out += '\\';
    out += parts[k];
  }
  return out;
}

// Gives the open root folder of a drive, one kept node per drive. It is looked at again on each
// call, which fills seen and notices a folder that was replaced.
std::shared_ptr<DirNode> HostPaths::Root(int drive, Seen& seen) {
  std::shared_ptr<DirNode>& node = rootNodes_[drive];
  if (node && cache_.LookRoot(*node, seen)) return node;
  // Not opened yet, or the folder was replaced since.
  node = cache_.OpenRoot(roots_[drive]);
  // node refers to the slot in rootNodes_, so resetting it also makes the next call open the root
  // afresh.
  if (node && !cache_.LookRoot(*node, seen)) node.reset();
  return node;
}

// Finds part in dir. A folder on the way that the kept listing of dir
// names and the cache holds is entered without a look (child set, seen not
// taken); every other entry found is looked at.
bool HostPaths::Lookup(DirNode& dir, Seen& dirSeen, const Part& part, bool root,
                       bool last, std::string& hostName, Seen& seen,
                       std::shared_ptr<DirNode>& child, int32_t& error) {
  auto missingOr = [&error](int e) {
    if (e != ENOENT && e != ENOTDIR && e != ENAMETOOLONG) {
      error = DosError::kAccessDenied;
    }
    return false;
  };
  if (!part.windows) {
    hostName = part.text;
    return cache_.Look(dir, hostName, seen) || missingOr(errno);
  }
  std::string exact = Utf8FromAnsi(part.text);
  hostName = exact;
  // A kept listing, or one read in this run step, answers without a look
  // at the disk. The drive's root, looked at on every walk anyway, is read
  // once for all later walks when its listing would be kept; elsewhere the
  // exact spelling, the usual case, is tried first, and a folder is read
  // only when that misses. A folder that holds a listing is looked at
  // itself first (once a step): while its listing holds, a name it lacks
  // or spells in another case costs no look more.
  if (dir.listing || cache_.OfThisStep(dir)) cache_.Take(dir, dirSeen);
  std::shared_ptr<const Listing> listing = cache_.Kept(dir, dirSeen);
  if (!listing && root && cache_.Keepable(dirSeen)) {
    listing = cache_.ListingOf(dir, dirSeen);
  }
  if (!listing) {
    if (cache_.Look(dir, exact, seen)) return true;
    if (errno != ENOENT) return missingOr(errno);
    cache_.Take(dir, dirSeen);
    // An unreadable folder has no other spelling to offer.
    listing = cache_.ForThisStep(dir, dirSeen);
    if (!listing) return false;
  }
  if (listing) {
    const std::string* found = listing->Find(part.text, exact);
    if (!found) return false;
    hostName = *found;
  }
  if (!last) {
    auto known = dir.children.find(hostName);
    if (known != dir.children.end() && cache_.Kept(dir, dirSeen) &&
        known->second->lookedUnder == dir.reading) {
      child = known->second;
      seen = Seen();
      return true;
    }
  }
  if (cache_.Look(dir, hostName, seen)) return true;
  hostName = exact;
  return missingOr(errno);
}

bool HostPaths::InsideDrive(int drive, const std::string& target,
                            std::string& inside) const {
  // The target's folders resolved as the host sees them, only to judge
  // where it points; the walk then goes there from the root again.
  std::string canonical = CanonicalHostPath(target);
  // Walk passes one string as both target and inside, so target must not be read after this point.
  const std::string& root = roots_[drive];
  if (root == "/") {
    inside = canonical.substr(1);
    return true;
  }
  if (canonical == root) {
    inside.clear();
    return true;
  }
  // The slash after the root matters: with root /p/drive_c, "/p/drive_c/a" gives "a", but
  // "/p/drive_cd" is outside.
  if (canonical.compare(0, root.size(), root) == 0 &&
      canonical.size() > root.size() && canonical[root.size()] == '/') {
    inside = canonical.substr(root.size() + 1);
    return true;
  }
  return false;
}

bool HostPaths::Writable(int drive, const std::string& folder) const {
  if (!zIsHost_ || drive != 'Z' - 'A') return true;
  if (!ownFolderFound_) {
    ownFolderFound_ = true;
    std::string own = ownFile_;
    if (own.empty()) {
      char buffer[PATH_MAX];
      ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
      if (n > 0) own.assign(buffer, static_cast<size_t>(n));
    }
    size_t slash = own.rfind('/');
    if (slash != std::string::npos) {
      ownFolder_ = CanonicalHostPath(slash == 0 ? "/" : own.substr(0, slash));
    }
  }
  if (ownFolder_.empty()) return false;
  return ownFolder_ == "/" || folder == ownFolder_ ||
         (folder.compare(0, ownFolder_.size(), ownFolder_) == 0 &&
          folder.size() > ownFolder_.size() &&
          folder[ownFolder_.size()] == '/');
}

Location HostPaths::Walk(Location at, std::vector<Part> rest, bool followLast) {
  // rest holds the parts still to walk, the next one at the back.
  auto refused = [&at]() {
    at.error = DosError::kAccessDenied;
    at.hostPath.clear();
    at.exists = false;
    return at;
  };
  auto entry = [&](std::string name, bool exists, const Seen& seen) {
    at.name = std::move(name);
    at.exists = exists;
    at.seen = exists ? seen : Seen();
    at.hostPath = at.name.empty() ? at.Dir().hostPath
                                  : JoinHost(at.Dir().hostPath, at.name);
    at.writable = Writable(at.drive, at.Dir().hostPath);
    return at;
  };
  // A walk that ends on a folder itself ("." or ".." last, or no parts):
  // the folder as the entry of its parent, as any other.
  auto folderItself = [&]() {
    Seen own;
    cache_.TakeNow(at.Dir(), own);
    if (at.chain.size() == 1) return entry("", true, own);  // a drive root
    const std::string& path = at.Dir().hostPath;
    std::string name = path.substr(path.rfind('/') + 1);
    at.chain.pop_back();
    at.seens.pop_back();
    return entry(name, true, own);
  };
  int links = 0;
  while (!rest.empty()) {
    Part part = std::move(rest.back());
    rest.pop_back();
    bool last = rest.empty();
    if (!part.windows &&
        (part.text.empty() || part.text == "." || part.text == "..")) {
      if (part.text == "..") {
        if (at.chain.size() > 1) {
          at.chain.pop_back();
          at.seens.pop_back();
        } else if (roots_[at.drive] != "/") {
          return refused();  // climbs above the drive's root
        }
      }
      if (last) return folderItself();
      continue;
    }
    DirNode& dir = at.Dir();
    std::string hostName;
    Seen seen;
    std::shared_ptr<DirNode> child;
    int32_t error = 0;
    bool found = Lookup(dir, at.seens.back(), part, at.chain.size() == 1, last,
                        hostName, seen, child, error);
    if (error) return refused();
    if (last && !at.throughLink) at.lastName = hostName;
    if (!found) {
      if (last) return entry(hostName, false, seen);
      // A folder on the way is missing: the path as given from here on.
      at.error = DosError::kPathNotFound;
      at.hostPath = JoinHost(dir.hostPath, hostName);
      while (!rest.empty()) {
        const Part& next = rest.back();
        at.hostPath = JoinHost(
            at.hostPath, next.windows ? Utf8FromAnsi(next.text) : next.text);
        rest.pop_back();
      }
      return at;
    }
    if (child) {
      at.chain.push_back(child);
      at.seens.push_back(seen);
      continue;
    }
    if (S_ISLNK(seen.st.st_mode) && (!last || followLast)) {
      char buffer[PATH_MAX];
      ssize_t n =
          readlinkat(dir.fd.Get(), hostName.c_str(), buffer, sizeof buffer - 1);
      if (++links > kMaxLinks || n <= 0) return refused();
      std::string target(buffer, static_cast<size_t>(n));
      while (target.size() > 1 && target.back() == '/') target.pop_back();
      if (target[0] == '/') {
        if (!InsideDrive(at.drive, target, target)) return refused();
        at.chain.resize(1);
        at.seens.resize(1);
      }
      if (last) at.throughLink = true;
      std::vector<Part> parts;
      size_t i = 0;
      while (i <= target.size()) {
        size_t end = target.find('/', i);
        if (end == std::string::npos) end = target.size();
        parts.push_back(Part{target.substr(i, end - i), false});
        i = end + 1;
      }
      for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
        rest.push_back(std::move(*it));
      }
      continue;
    }
    if (last) return entry(hostName, true, seen);
    child = S_ISDIR(seen.st.st_mode) ? cache_.Child(dir, hostName, seen.st)
                                     : nullptr;
    if (!child) {
      at.error = DosError::kPathNotFound;
      at.hostPath = JoinHost(dir.hostPath, hostName);
      return at;
    }
    at.chain.push_back(child);
    at.seens.push_back(seen);
  }
  return folderItself();
}

Location HostPaths::Resolve(const std::string& windowsPath, bool followLast) {
  Location at;
  std::string absolute = AbsoluteWindowsPath(windowsPath);
  int drive = absolute.empty() ? -1 : absolute[0] - 'A';
  Seen rootSeen;
  std::shared_ptr<DirNode> root =
      drive < 0 || roots_[drive].empty() ? nullptr : Root(drive, rootSeen);
  if (!root) {
    at.error = DosError::kPathNotFound;
    return at;
  }
  at.drive = drive;
  at.chain.push_back(root);
  at.seens.push_back(rootSeen);
  std::vector<Part> parts;
  // Skips "X:\". C:\a\b gives a and b, reversed below because Walk takes the next part from the
  // back.
  size_t i = 3;
  while (i < absolute.size()) {
    size_t end = absolute.find('\\', i);
    if (end == std::string::npos) end = absolute.size();
    parts.push_back(Part{absolute.substr(i, end - i), true});
    i = end + 1;
  }
  std::vector<Part> rest(parts.rbegin(), parts.rend());
  return Walk(std::move(at), std::move(rest), followLast);
}

// Turns an entry into the folder it names by adding that folder to the chain. A link that was not
// followed has a link's stat, so it fails here even when it points to a folder.
Location HostPaths::EnterFolder(const Location& at) {
  Location folder = at;
  if (at.error || !at.exists || !S_ISDIR(at.seen.st.st_mode)) {
    if (!folder.error) folder.error = DosError::kPathNotFound;
    return folder;
  }
  // The location already is the folder itself, a drive's root, and the chain ends with it.
  if (at.name.empty()) return folder;
  std::shared_ptr<DirNode> node = cache_.Child(at.Dir(), at.name, at.seen.st);
  if (!node) {
    folder.error = DosError::kPathNotFound;
    return folder;
  }
  folder.chain.push_back(node);
  folder.seens.push_back(at.seen);
  folder.name.clear();
  folder.hostPath = node->hostPath;
  folder.throughLink = false;
  folder.writable = Writable(at.drive, node->hostPath);
  return folder;
}

std::shared_ptr<const Listing> HostPaths::List(const Location& folder) {
  Seen seen = folder.seens.back();
  cache_.Take(folder.Dir(), seen);
  return cache_.EntriesOf(folder.Dir(), seen);
}

Location HostPaths::ResolveIn(const Location& folder,
                              const std::string& hostName, bool followLast) {
  // Works on a copy, so one entered folder can serve for many names. The two fields are cleared
  // because Walk records lastName only while throughLink is false.
  Location at = folder;
  at.throughLink = false;
  at.lastName.clear();
  return Walk(std::move(at), {Part{hostName, false}}, followLast);
}

void HostPaths::Changed(const Location& at) {
  // The chain is empty when the drive was not found, and then there is no folder to drop.
  if (!at.chain.empty()) cache_.Drop(at.Dir());
}

void HostPaths::Made(const Location& at, const std::string& hostName) {
  if (!at.chain.empty()) cache_.Patch(at.Dir(), hostName, true);
}

void HostPaths::Removed(const Location& at) {
  if (!at.chain.empty()) cache_.Patch(at.Dir(), at.name, false);
}

void HostPaths::NextStep() { cache_.NextStep(); }

std::string HostPaths::HostPathOf(const std::string& windowsPath) {
  Location at = Resolve(windowsPath, false);
  // A path with a missing folder still gives its host spelling; for an unknown drive hostPath was
  // never set and is "" already.
  return at.error == DosError::kAccessDenied ? "" : at.hostPath;
}

std::string HostPaths::WindowsPathOf(const std::string& hostPath) const {
  std::string absolute = hostPath;
  if (absolute.empty() || absolute[0] != '/') {
    std::string cwd =
        currentDirectory_.empty() ? ProcessDirectory() : currentDirectory_;
    absolute = JoinHost(cwd, absolute);
  }
  std::string canonical = CanonicalHostPath(absolute);
  int best = -1;
  size_t bestLength = 0;
  for (int d = 0; d < 26; ++d) {
    const std::string& root = roots_[d];
    if (root.empty()) continue;
    bool inside =
        root == "/" || canonical == root ||
        (canonical.compare(0, root.size(), root) == 0 &&
         canonical.size() > root.size() && canonical[root.size()] == '/');
    // With C: at /p/drive_c and Z: at "/", "/p/drive_c/a" is inside both; C: wins by length 10
    // against 1, giving C:\a. Among equal roots the first letter stays.
    if (inside && (best < 0 || root.size() > bestLength)) {
      best = d;
      bestLength = root.size();
    }
  }
  if (best < 0) return "";
  // Cutting off the root "/" leaves no slash in front, but any longer root leaves one, which has
  // to go before ":\" is added.
  std::string rest = canonical.substr(bestLength);
  while (!rest.empty() && rest[0] == '/') rest.erase(0, 1);
  for (char& c : rest) {
    if (c == '/') c = '\\';
  }
  return std::string(1, static_cast<char>('A' + best)) + ":\\" +
         AnsiFromUtf8(rest);
}

}  // namespace kld::host

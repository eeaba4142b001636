// DOS find-first on the host: wildcards, attributes as Wine keeps them.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/DosWildcards.h"
#include "platform/host/Cp1252.h"
#include "platform/host/DosTime.h"
#include "platform/host/HostFd.h"
#include "platform/host/HostState.h"

namespace kld {
namespace {

constexpr uint8_t kNeedsMask = DosAttr::kHidden | DosAttr::kSystem |
                               DosAttr::kDirectory | DosAttr::kVolumeLabel;

// Wine and Samba keep the DOS attributes a host file system lacks in this
// attribute, as text such as "0x2".
uint8_t StoredAttributes(const std::string& hostPath) {
  char value[64];
  ssize_t n =
      lgetxattr(hostPath.c_str(), "user.DOSATTRIB", value, sizeof value - 1);
  if (n < 3) return 0;
  value[n] = '\0';
  if (value[0] != '0' || (value[1] != 'x' && value[1] != 'X')) return 0;
  unsigned long bits = strtoul(value + 2, nullptr, 16);
  return static_cast<uint8_t>(bits & (DosAttr::kHidden | DosAttr::kSystem));
}

// Only files and folders are entries: a FIFO, device or socket is none (no
// file service opens one), and neither is a link that leads nowhere or out
// of the drive. hostName is the name the entry is found under.
bool EntryOf(const host::Location& at, const std::string& hostName,
             FoundEntry& entry) {
  if (at.error || !at.exists) return false;
  const struct stat& st = at.seen.st;
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return false;
  entry.name = host::AnsiFromUtf8(hostName);
  entry.attributes = StoredAttributes(at.hostPath);
  if (S_ISDIR(st.st_mode)) {
    entry.attributes |= DosAttr::kDirectory;
  } else {
    entry.attributes |= DosAttr::kArchive;
  }
  if ((st.st_mode & S_IWUSR) == 0) entry.attributes |= DosAttr::kReadOnly;
  // Wine hides dot files, as Unix tools do.
  if (!hostName.empty() && hostName[0] == '.') {
    entry.attributes |= DosAttr::kHidden;
  }
  entry.stamp = host::StampFromTime(st.st_mtime);
  entry.size = S_ISDIR(st.st_mode)         ? 0
               : st.st_size > 0xFFFFFFFFLL ? 0xFFFFFFFFu
                                           : static_cast<uint32_t>(st.st_size);
  return true;
}

// The path with its separators made backslashes, and its last part.
std::string LastPart(const std::string& pattern, std::string& path) {
  path = pattern;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  size_t cut = path.find_last_of("\\:");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// The entry a path without wildcards names, as every other file service
// resolves it.
bool NamedEntry(host::HostPaths& paths, const std::string& path,
                FoundEntry& entry) {
  host::Location at = paths.Resolve(path, true);
  return !at.name.empty() && EntryOf(at, at.lastName, entry);
}

}  // namespace

int32_t HostPlatform::DosAttributes(const std::string& pattern) {
  std::string path;
  std::string name = LastPart(pattern, path);
  if (name.empty() || name == "." || name == ".." || HasWildcards(name))
    return -1;
  FoundEntry entry;
  return NamedEntry(state_->paths, path, entry) ? entry.attributes : -1;
}

bool HostPlatform::DosListFolder(const std::string& folder,
                                 std::vector<std::string>& names) {
  names.clear();
  // A drive or folder the machine does not have, a file, or a link out of
  // the drive: no service finds a name there.
  host::Location dir =
      state_->paths.EnterFolder(state_->paths.Resolve(folder, true));
  if (dir.error) return true;
  std::shared_ptr<const host::Listing> listing = state_->paths.List(dir);
  if (listing->names.empty()) {
    // A folder that cannot be read lists empty too; an empty one opens.
    const host::UniqueFd readable(
        openat(dir.DirFd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return readable.Ok();
  }
  for (const std::string& hostName : listing->names) {
    // A name no Windows name can spell is no entry a service can reach.
    bool ok = true;
    std::string ansi = host::AnsiFromUtf8(hostName, &ok);
    if (ok) names.push_back(ansi);
  }
  return true;
}

bool HostPlatform::DosFindFirst(const std::string& pattern,
                                uint8_t attributeMask, FoundEntry& found) {
  std::string path;
  std::string name = LastPart(pattern, path);
  std::string folder = path.substr(0, path.size() - name.size());
  if (folder.empty()) folder = ".";
  if (name.empty() || name == "." || name == "..") return false;
  auto allowed = [attributeMask](const FoundEntry& entry) {
    return (entry.attributes & kNeedsMask & ~attributeMask) == 0;
  };

  if (!HasWildcards(name)) {
    FoundEntry entry;
    if (!NamedEntry(state_->paths, path, entry) || !allowed(entry))
      return false;
    found = entry;
    return true;
  }

  host::Location dir =
      state_->paths.EnterFolder(state_->paths.Resolve(folder, true));
  if (dir.error) return false;
  std::string upperPattern = host::AnsiUpper(name);
  std::shared_ptr<const host::Listing> listing = state_->paths.List(dir);
  std::vector<std::string> names;
  for (const std::string& hostName : listing->names) {
    bool ok = true;
    std::string ansi = host::AnsiFromUtf8(hostName, &ok);
    if (ok && MatchesDosPattern(upperPattern.c_str(),
                                host::AnsiUpper(ansi).c_str())) {
      names.push_back(hostName);
    }
  }
  // Directory order differs between host file systems; a sorted walk keeps
  // "the first match" the same everywhere.
  std::sort(names.begin(), names.end());
  for (const std::string& hostName : names) {
    FoundEntry entry;
    if (EntryOf(state_->paths.ResolveIn(dir, hostName, true), hostName,
                entry) &&
        allowed(entry)) {
      found = entry;
      return true;
    }
  }
  return false;
}

}  // namespace kld

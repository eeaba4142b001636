// DOS find-first on the host: wildcards, attributes as Wine keeps them.
#include <dirent.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/host/Cp1252.h"
#include "platform/host/DosTime.h"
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
      getxattr(hostPath.c_str(), "user.DOSATTRIB", value, sizeof value - 1);
  if (n < 3) return 0;
  value[n] = '\0';
  if (value[0] != '0' || (value[1] != 'x' && value[1] != 'X')) return 0;
  unsigned long bits = strtoul(value + 2, nullptr, 16);
  return static_cast<uint8_t>(bits & (DosAttr::kHidden | DosAttr::kSystem));
}

bool EntryOf(const std::string& hostPath, const std::string& hostName,
             FoundEntry& entry) {
  struct stat st;
  if (stat(hostPath.c_str(), &st) != 0) return false;
  entry.name = host::AnsiFromUtf8(hostName);
  entry.attributes = StoredAttributes(hostPath);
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

// DOS wildcards on upper-cased names: * any run, ? one character; a ? at the
// end of the name or before a dot may also match nothing, and a final ".*"
// also matches a name without extension.
bool Matches(const char* pattern, const char* name) {
  if (*pattern == '\0') return *name == '\0';
  if (*pattern == '*') {
    while (*pattern == '*') ++pattern;
    if (!*pattern) return true;
    for (const char* at = name;; ++at) {
      if (Matches(pattern, at)) return true;
      if (!*at) return false;
    }
  }
  if (*pattern == '?') {
    if (*name && Matches(pattern + 1, name + 1)) return true;
    const char* rest = pattern;
    while (*rest == '?') ++rest;
    return (*rest == '\0' || *rest == '.') && (*name == '\0' || *name == '.') &&
           Matches(rest, name);
  }
  if (pattern[0] == '.' && pattern[1] == '*' && pattern[2] == '\0' &&
      *name == '\0') {
    return true;
  }
  return *pattern == *name && Matches(pattern + 1, name + 1);
}

bool HasWildcards(const std::string& name) {
  return name.find_first_of("*?") != std::string::npos;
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
bool NamedEntry(const host::HostPaths& paths, const std::string& path,
                FoundEntry& entry) {
  std::string host = paths.HostPathOf(path);
  if (host.empty()) return false;
  return EntryOf(host, host.substr(host.rfind('/') + 1), entry);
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
  std::string host = state_->paths.HostPathOf(folder);
  // A drive the machine does not have holds nothing.
  if (host.empty()) return true;
  DIR* dir = opendir(host.c_str());
  if (!dir) return errno == ENOENT || errno == ENOTDIR;
  while (dirent* entry = readdir(dir)) {
    std::string hostName = entry->d_name;
    if (hostName == "." || hostName == "..") continue;
    // A name no Windows name can spell is no entry a service can reach.
    bool ok = true;
    std::string ansi = host::AnsiFromUtf8(hostName, &ok);
    if (ok) names.push_back(ansi);
  }
  closedir(dir);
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

  std::string folderHost = state_->paths.HostPathOf(folder);
  if (folderHost.empty()) return false;
  DIR* dir = opendir(folderHost.c_str());
  if (!dir) return false;
  std::string upperPattern = host::AnsiUpper(name);
  std::vector<std::string> names;
  while (dirent* entry = readdir(dir)) {
    std::string hostName = entry->d_name;
    if (hostName == "." || hostName == "..") continue;
    bool ok = true;
    std::string ansi = host::AnsiFromUtf8(hostName, &ok);
    if (ok && Matches(upperPattern.c_str(), host::AnsiUpper(ansi).c_str())) {
      names.push_back(hostName);
    }
  }
  closedir(dir);
  // Directory order differs between host file systems; a sorted walk keeps
  // "the first match" the same everywhere.
  std::sort(names.begin(), names.end());
  for (const std::string& hostName : names) {
    FoundEntry entry;
    if (EntryOf(host::JoinHost(folderHost, hostName), hostName, entry) &&
        allowed(entry)) {
      found = entry;
      return true;
    }
  }
  return false;
}

}  // namespace kld

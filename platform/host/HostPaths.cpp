#include "platform/host/HostPaths.h"

#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/host/Cp1252.h"

namespace kld::host {
namespace {

std::string RealPath(const std::string& path) {
  char buffer[PATH_MAX];
  if (!realpath(path.c_str(), buffer)) return "";
  return buffer;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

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

bool SameWindowsName(const std::string& hostName, const std::string& ansiName) {
  bool ok = true;
  std::string ansi = AnsiFromUtf8(hostName, &ok);
  return ok && ansi.size() == ansiName.size() &&
         AnsiUpper(ansi) == AnsiUpper(ansiName);
}

HostPaths::HostPaths(const std::string& prefix,
                     const std::string& currentDirectory)
    : currentDirectory_(currentDirectory) {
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
  }
}

const std::string& HostPaths::DriveRoot(char letter) const {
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
  if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\') return "";

  std::string base;  // an absolute Windows path the rest is taken against
  std::string rest;
  bool hasDrive = path.size() >= 2 && path[1] == ':' &&
                  ((path[0] >= 'A' && path[0] <= 'Z') ||
                   (path[0] >= 'a' && path[0] <= 'z'));
  if (hasDrive) {
    char letter = static_cast<char>(path[0] & ~0x20);
    rest = path.substr(2);
    if (!rest.empty() && rest[0] == '\\') {
      base = std::string(1, letter) + ":\\";
    } else {
      // "C:name": against the current directory when it is on that drive.
      std::string current = CurrentWindowsDirectory();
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
  std::string all = base.substr(3) + "\\" + rest;
  size_t i = 0;
  while (i <= all.size()) {
    size_t end = all.find('\\', i);
    if (end == std::string::npos) end = all.size();
    std::string part = all.substr(i, end - i);
    if (part == "..") {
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

std::string HostPaths::HostPathOf(const std::string& windowsPath) const {
  std::string absolute = AbsoluteWindowsPath(windowsPath);
  if (absolute.empty()) return "";
  std::string current = DriveRoot(absolute[0]);
  if (current.empty()) return "";
  bool matching = true;
  size_t i = 3;
  while (i < absolute.size()) {
    size_t end = absolute.find('\\', i);
    if (end == std::string::npos) end = absolute.size();
    std::string part = absolute.substr(i, end - i);
    std::string name = Utf8FromAnsi(part);
    i = end + 1;
    std::string exact = JoinHost(current, name);
    struct stat st;
    if (!matching || lstat(exact.c_str(), &st) == 0) {
      current = exact;
      continue;
    }
    std::string found;
    if (DIR* dir = opendir(current.c_str())) {
      while (dirent* entry = readdir(dir)) {
        if (SameWindowsName(entry->d_name, part)) {
          found = entry->d_name;
          break;
        }
      }
      closedir(dir);
    }
    if (found.empty()) {
      matching = false;
      current = exact;
    } else {
      current = JoinHost(current, found);
    }
  }
  return current;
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
    if (inside && (best < 0 || root.size() > bestLength)) {
      best = d;
      bestLength = root.size();
    }
  }
  if (best < 0) return "";
  std::string rest = canonical.substr(bestLength);
  while (!rest.empty() && rest[0] == '/') rest.erase(0, 1);
  for (char& c : rest) {
    if (c == '/') c = '\\';
  }
  return std::string(1, static_cast<char>('A' + best)) + ":\\" +
         AnsiFromUtf8(rest);
}

}  // namespace kld::host

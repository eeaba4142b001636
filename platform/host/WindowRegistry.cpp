/*
 * Finds the windows announced in a prefix's registry folder and talks to their owners over
 * abstract Unix sockets. ListWindows reads each file through ReadWindowEntry, and the socketName
 * found there can go to WindowAnswers for a quick test or to ConnectWindow for a descriptor, which
 * the caller must close. WriteAll and ReadAll move whole buffers over such a descriptor and hide
 * short transfers and interrupted calls.
 */
#include "platform/host/WindowRegistry.h"

#include <dirent.h>
#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "platform/host/HostPaths.h"

namespace kld::host {

const char kWindowSocketStem[] = "kld-window/";

namespace {

bool Address(const std::string& socketName, sockaddr_un& address,
             socklen_t& length) {
  address = {};
  address.sun_family = AF_UNIX;
  if (socketName.size() + 1 > sizeof address.sun_path) return false;
  memcpy(address.sun_path + 1, socketName.data(), socketName.size());
  // An abstract name starts after a NUL byte and ends where the length says, not at a terminator.
  // Passing the size of the whole structure would name another socket, padded with NULs.
  length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 +
                                  socketName.size());
  return true;
}

}  // namespace

std::string WindowRegistryDir(const std::string& prefix) {
  return JoinHost(prefix, ".kld-windows");
}

bool ReadWindowEntry(const std::string& file, WindowEntry& entry) {
  std::ifstream in(file, std::ios::binary);
  std::string owner;
  if (!std::getline(in, owner) || !std::getline(in, entry.className) ||
      !std::getline(in, entry.title) || !std::getline(in, entry.socketName)) {
    return false;
  }
  entry.file = file;
  // atol gives 0 when the line does not start with a number, so the check below refuses it. The
  // entry is filled before that check: use its fields only after true.
  entry.owner = static_cast<pid_t>(atol(owner.c_str()));
  return entry.owner > 0 &&
         entry.socketName.compare(0, sizeof kWindowSocketStem - 1,
                                  kWindowSocketStem) == 0;
}

std::vector<WindowEntry> ListWindows(const std::string& prefix) {
  std::string dirPath = WindowRegistryDir(prefix);
  std::vector<std::string> names;
  if (DIR* dir = opendir(dirPath.c_str())) {
    while (dirent* entry = readdir(dir)) {
      if (entry->d_name[0] != '.') names.push_back(entry->d_name);
    }
    closedir(dir);
  }
  // Names begin with a fixed-width announcement time.
  std::sort(names.rbegin(), names.rend());
  std::vector<WindowEntry> windows;
  for (const std::string& name : names) {
    WindowEntry entry;
    if (ReadWindowEntry(JoinHost(dirPath, name), entry)) {
      windows.push_back(entry);
    }
  }
  return windows;
}

int ConnectWindow(const std::string& socketName) {
  sockaddr_un address;
  socklen_t length;
  if (!Address(socketName, address, length)) return -1;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool WindowAnswers(const std::string& socketName) {
  sockaddr_un address;
  socklen_t length;
  if (!Address(socketName, address, length)) return false;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  // errno is tested before close, which could overwrite it.
  bool alive =
      connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 ||
      errno == EAGAIN;
  close(fd);
  return alive;
}

bool WriteAll(int fd, const void* data, size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    // Without MSG_NOSIGNAL, writing to an owner that has gone would raise SIGPIPE and by default
    // end this process.
    ssize_t n = send(fd, bytes, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool ReadAll(int fd, void* data, size_t size, int timeoutMs) {
  char* bytes = static_cast<char*>(data);
  while (size > 0) {
    pollfd waiting = {fd, POLLIN, 0};
    // The limit is for each wait, not the whole read: 8 bytes arriving singly under a limit of
    // 1000 ms may take almost 8 seconds.
    int ready = poll(&waiting, 1, timeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    ssize_t n = recv(fd, bytes, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace kld::host

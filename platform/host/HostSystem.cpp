// System facts, the tick count and code pages of the host machine.
#include <errno.h>
#include <limits.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "platform/host/Cp1252.h"
#include "platform/host/HostState.h"

namespace kld {

uint32_t HostPlatform::SysTickCount() {
  const host::StepEnds stepEnds(state_->profiles, state_->paths);
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000u +
                static_cast<uint64_t>(now.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(ms);
}

std::string HostPlatform::SysWindowsDirectory() {
  std::string dir = state_->config.windowsDir;
  while (dir.size() > 3 && dir.back() == '\\') dir.pop_back();
  if (dir.size() == 2 && dir[1] == ':') dir += '\\';
  return dir;
}

uint16_t HostPlatform::SysVersion() { return state_->config.version; }

SystemError HostPlatform::SysLastError() {
  const int error = errno;
  errno = 0;
  SystemError said;
  if (error == 0) return said;
  said.text = strerror(error);
  said.notThere = error == ENOENT || error == ENOTDIR || error == EEXIST;
  return said;
}

std::string HostPlatform::SysModulePath() {
  std::string host = state_->config.modulePath;
  if (host.empty()) {
    char buffer[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return "";
    host.assign(buffer, static_cast<size_t>(n));
  }
  return state_->paths.WindowsPathOf(host);
}

std::string HostPlatform::SysSetting(const std::string& name) {
  auto it = state_->config.settings.find(name);
  return it == state_->config.settings.end() ? "" : it->second;
}

std::string HostPlatform::SysCommandTail() {
  if (state_->config.commandTailGiven) return state_->config.commandTail;
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)),
                  std::istreambuf_iterator<char>());
  std::string tail;
  size_t first = all.find('\0');
  if (first == std::string::npos) return "";
  size_t i = first + 1;
  while (i < all.size()) {
    size_t end = all.find('\0', i);
    if (end == std::string::npos) end = all.size();
    if (!tail.empty()) tail += ' ';
    tail += all.substr(i, end - i);
    i = end + 1;
  }
  return host::AnsiFromUtf8(tail);
}

// The host has one code page for both: OEM is ANSI.
std::string HostPlatform::CpAnsiToOem(const std::string& text) { return text; }
std::string HostPlatform::CpOemToAnsi(const std::string& text) { return text; }
std::string HostPlatform::CpAnsiUpper(const std::string& text) {
  return host::AnsiUpper(text);
}

}  // namespace kld

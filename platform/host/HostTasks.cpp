// Tasks on the host: the processes that run on the same machine (prefix).
#include <dirent.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/host/Cp1252.h"
#include "platform/host/HostPaths.h"
#include "platform/host/HostState.h"

namespace kld {
namespace {

constexpr uint32_t kWmQuit = 0x12;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)),
                     std::istreambuf_iterator<char>());
}

std::vector<std::string> NulSeparated(const std::string& text) {
  std::vector<std::string> parts;
  size_t i = 0;
  while (i < text.size()) {
    size_t end = text.find('\0', i);
    if (end == std::string::npos) end = text.size();
    parts.push_back(text.substr(i, end - i));
    i = end + 1;
  }
  return parts;
}

std::string Canonical(const std::string& path) {
  char buffer[PATH_MAX];
  return realpath(path.c_str(), buffer) ? buffer : path;
}

// The prefix a process runs on, as Wine would choose it for it.
std::string PrefixOf(const std::string& procDir) {
  std::string prefix;
  std::string home;
  for (const std::string& var : NulSeparated(ReadAll(procDir + "/environ"))) {
    if (var.compare(0, 11, "WINEPREFIX=") == 0) prefix = var.substr(11);
    if (var.compare(0, 5, "HOME=") == 0) home = var.substr(5);
  }
  if (prefix.empty()) {
    if (home.empty()) return "";
    prefix = host::JoinHost(home, ".wine");
  }
  return Canonical(prefix);
}

// The file name without folder and extension, upper-cased.
std::string ModuleNameOf(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name = name.substr(0, dot);
  return host::AnsiUpper(host::AnsiFromUtf8(name));
}

// Wine runs every Windows program in a process of its own loader; the
// program's Windows path is then the first word of the command line.
bool IsWineLoader(const std::string& exe) {
  std::string name = exe.substr(exe.rfind('/') + 1);
  return name.compare(0, 4, "wine") == 0;
}

bool TaskOf(const std::string& pid, const std::string& prefix,
            TaskEntry& task) {
  std::string procDir = "/proc/" + pid;
  char exe[PATH_MAX];
  ssize_t n = readlink((procDir + "/exe").c_str(), exe, sizeof exe - 1);
  if (n <= 0) return false;  // gone, a kernel thread or a zombie
  exe[n] = '\0';
  if (PrefixOf(procDir) != prefix) return false;
  std::string image = exe;
  const std::string deleted = " (deleted)";
  if (image.size() > deleted.size() &&
      image.compare(image.size() - deleted.size(), deleted.size(), deleted) ==
          0) {
    image.resize(image.size() - deleted.size());
  }
  if (IsWineLoader(image)) {
    std::vector<std::string> args = NulSeparated(ReadAll(procDir + "/cmdline"));
    if (!args.empty() && !args[0].empty()) image = args[0];
  }
  task.task = static_cast<uint32_t>(std::strtoul(pid.c_str(), nullptr, 10));
  task.moduleName = ModuleNameOf(image);
  return !task.moduleName.empty();
}

bool IsNumber(const char* text) {
  if (!*text) return false;
  for (; *text; ++text) {
    if (*text < '0' || *text > '9') return false;
  }
  return true;
}

}  // namespace

std::vector<TaskEntry> HostPlatform::TaskList() {
  std::vector<TaskEntry> tasks;
  std::string prefix = Canonical(state_->config.prefix);
  DIR* proc = opendir("/proc");
  if (!proc) return tasks;
  while (dirent* entry = readdir(proc)) {
    if (!IsNumber(entry->d_name)) continue;
    TaskEntry task;
    if (TaskOf(entry->d_name, prefix, task)) tasks.push_back(task);
  }
  closedir(proc);
  return tasks;
}

// Only a task of this machine is reached; a posted quit ends it.
bool HostPlatform::TaskPostMessage(uint32_t task, uint32_t message,
                                   uintptr_t /*wParam*/, intptr_t /*lParam*/) {
  if (task == 0) return false;
  TaskEntry found;
  if (!TaskOf(std::to_string(task), Canonical(state_->config.prefix), found)) {
    return false;
  }
  if (message != kWmQuit) return true;
  return kill(static_cast<pid_t>(task), SIGTERM) == 0;
}

}  // namespace kld

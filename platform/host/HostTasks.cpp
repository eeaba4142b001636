// Tasks on the host: the processes that run on the same machine (prefix).
//
// The walk over /proc looks at each process once: its environment, read in
// one go, says which prefix it runs on (a kernel thread or a zombie has
// none, so nothing fails for them); only a process of this machine is
// looked at further, its name taken from one small read of its comm line.
// A process of another user is passed by its /proc folder's owner first
// (its environment could not be read anyway). A process without memory (a
// kernel thread) is remembered from one walk to the next and passed without
// a look while its number is listed: a number is given anew only once the
// numbers have gone round, which takes millions of processes.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/host/Cp1252.h"
#include "platform/host/HostFd.h"
#include "platform/host/HostPaths.h"
#include "platform/host/HostState.h"

namespace kld {
namespace {

constexpr uint32_t kWmQuit = 0x12;
// The kernel keeps a task's comm in 16 bytes with its NUL: a name this
// long may have been cut.
constexpr size_t kCommMax = 15;

// The whole of a small /proc file relative to the /proc folder (procfs
// hands over as much as the buffer holds in one read, so a short read is
// the end). False (errno set) when it cannot be opened.
bool ReadProcFile(int procFd, const std::string& name, std::string& text) {
  text.clear();
  host::UniqueFd fd(openat(procFd, name.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.Ok()) return false;
  char buffer[16384];
  for (;;) {
    ssize_t n = read(fd.Get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
    if (static_cast<size_t>(n) < sizeof buffer) break;
  }
  return true;
}

// The value of NAME= in a NUL-separated environment, "" when absent.
std::string EnvValue(const std::string& env, const char* name) {
  const size_t length = std::strlen(name);
  size_t at = 0;
  while (at < env.size()) {
    size_t end = env.find('\0', at);
    if (end == std::string::npos) end = env.size();
    if (end - at > length && env.compare(at, length, name) == 0 &&
        env[at + length] == '=') {
      return env.substr(at + length + 1, end - at - length - 1);
    }
    at = end + 1;
  }
  return "";
}

// The file name without folder and extension, upper-cased.
std::string ModuleNameOf(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name = name.substr(0, dot);
  return host::AnsiUpper(host::AnsiFromUtf8(name));
}

// Which processes run on this machine: the prefix each names (WINEPREFIX,
// else ~/.wine, as Wine chooses it) compared by identity with the
// machine's, each distinct spelling looked at once per walk.
class MachineOf {
 public:
  explicit MachineOf(const std::string& prefix) : prefix_(prefix) {
    struct stat st;
    known_ = stat(prefix.c_str(), &st) == 0;
    if (known_) {
      device_ = st.st_dev;
      inode_ = st.st_ino;
    }
  }

  bool Runs(const std::string& env) {
    std::string prefix = EnvValue(env, "WINEPREFIX");
    if (prefix.empty()) {
      std::string home = EnvValue(env, "HOME");
      if (home.empty()) return false;
      prefix = host::JoinHost(home, ".wine");
    }
    if (prefix == prefix_) return true;
    auto seen = judged_.find(prefix);
    if (seen != judged_.end()) return seen->second;
    struct stat st;
    bool same = known_ && stat(prefix.c_str(), &st) == 0 &&
                st.st_dev == device_ && st.st_ino == inode_;
    judged_.emplace(prefix, same);
    return same;
  }

 private:
  std::string prefix_;
  bool known_ = false;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  std::map<std::string, bool> judged_;
};

// Wine runs every Windows program in a process of its own loader, whose
// comm names the loader; the program's Windows path is then the first word
// of the command line.
bool IsWineLoader(const std::string& name) {
  return name.compare(0, 4, "wine") == 0;
}

// The task of process `pid` (a /proc entry name) when it runs on this
// machine. noMemory: the process has no memory to read its environment
// from (a kernel thread, or one that is ending).
bool TaskOf(int procFd, const char* pid, MachineOf& machine, TaskEntry& task,
            bool& noMemory) {
  static const uid_t self = geteuid();
  noMemory = false;
  if (self != 0) {
    struct stat st;
    if (fstatat(procFd, pid, &st, 0) != 0 || st.st_uid != self) return false;
  }
  const std::string dir = std::string(pid) + "/";
  std::string text;
  if (!ReadProcFile(procFd, dir + "environ", text)) {
    noMemory = errno == ESRCH;
    return false;
  }
  // Empty for a zombie: no machine.
  if (text.empty() || !machine.Runs(text)) return false;
  if (!ReadProcFile(procFd, dir + "comm", text)) return false;
  if (!text.empty() && text.back() == '\n') text.pop_back();
  std::string image = text;
  if (IsWineLoader(text)) {
    if (ReadProcFile(procFd, dir + "cmdline", text) && !text.empty() &&
        text[0] != '\0') {
      image = text.substr(0, text.find('\0'));
    }
  } else if (text.size() >= kCommMax) {
    // The name may be cut: the program's own file tells it whole.
    char exe[PATH_MAX];
    ssize_t n = readlinkat(procFd, (dir + "exe").c_str(), exe, sizeof exe - 1);
    if (n > 0) {
      image.assign(exe, static_cast<size_t>(n));
      const std::string deleted = " (deleted)";
      if (image.size() > deleted.size() &&
          image.compare(image.size() - deleted.size(), deleted.size(),
                        deleted) == 0) {
        image.resize(image.size() - deleted.size());
      }
    }
  }
  task.task = static_cast<uint32_t>(std::strtoul(pid, nullptr, 10));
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
  const host::StepEnds stepEnds(state_->profiles, state_->paths);
  std::vector<TaskEntry> tasks;
  host::UniqueFd proc(open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!proc.Ok()) return tasks;
  MachineOf machine(state_->config.prefix);
  std::unordered_set<uint32_t> withoutMemory;
  alignas(struct dirent64) char buffer[32768];
  for (;;) {
    ssize_t n = getdents64(proc.Get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
      at += entry->d_reclen;
      if (!IsNumber(entry->d_name)) continue;
      const auto pid =
          static_cast<uint32_t>(std::strtoul(entry->d_name, nullptr, 10));
      if (state_->processesWithoutMemory.count(pid) != 0) {
        withoutMemory.insert(pid);
        continue;
      }
      TaskEntry task;
      bool noMemory = false;
      if (TaskOf(proc.Get(), entry->d_name, machine, task, noMemory)) {
        tasks.push_back(task);
      } else if (noMemory) {
        withoutMemory.insert(pid);
      }
    }
  }
  // Numbers no longer listed go: given anew, they are looked at.
  state_->processesWithoutMemory = std::move(withoutMemory);
  return tasks;
}

// Only a task of this machine is reached; a posted quit ends it.
bool HostPlatform::TaskPostMessage(uint32_t task, uint32_t message,
                                   uintptr_t /*wParam*/, intptr_t /*lParam*/) {
  const host::StepEnds stepEnds(state_->profiles, state_->paths);
  if (task == 0) return false;
  host::UniqueFd proc(open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!proc.Ok()) return false;
  MachineOf machine(state_->config.prefix);
  TaskEntry found;
  bool noMemory = false;
  if (!TaskOf(proc.Get(), std::to_string(task).c_str(), machine, found,
              noMemory)) {
    return false;
  }
  if (message != kWmQuit) return true;
  return kill(static_cast<pid_t>(task), SIGTERM) == 0;
}

}  // namespace kld

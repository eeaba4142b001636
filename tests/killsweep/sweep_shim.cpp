// Preloaded into the setup program by the kill sweep (LD_PRELOAD), never
// into a shipped program. It takes the two real-time waits out of a run so
// that a run under the sweep neither races nor sleeps:
//
// - Sleeps end at once on a clock of their own, but only after every
//   program the setup started on this machine has ended. The setup waits
//   for the companion's answer by sleeping and looking, so the companion
//   always answers (or is dead) before the setup looks, however slow it is
//   under the tracer, and half a second of waiting costs nothing.
// - The monotonic clocks run ahead by the time slept, so a wait loop sees
//   its time pass.
//
// And it starts one chosen program start under strace, so that a kill can
// land in the companion without touching the setup:
//
//   KLD_SWEEP_MACHINE   host path of the machine (realpath); a process whose
//                       executable lies in it is a program of this run
//   KLD_SWEEP_WRAP      N: the N-th program the setup starts runs under
//   KLD_SWEEP_STRACE    this strace, with the options in
//   KLD_SWEEP_WRAP_ARGS (separated by newlines) before the program's words
//
// The programs started get an environment without these settings and
// without LD_PRELOAD.
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using ClockGettime = int (*)(clockid_t, struct timespec*);
using Nanosleep = int (*)(const struct timespec*, struct timespec*);
using Fork = pid_t (*)();
using Execve = int (*)(const char*, char* const[], char* const[]);

template <typename F>
F Next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

pid_t g_root = 0;     // the setup process itself
int g_starts = 0;     // programs it has started so far
int64_t g_ahead = 0;  // nanoseconds the monotonic clocks run ahead

bool Monotonic(clockid_t id) {
  return id == CLOCK_MONOTONIC || id == CLOCK_MONOTONIC_RAW ||
         id == CLOCK_MONOTONIC_COARSE || id == CLOCK_BOOTTIME;
}

bool IsOurVariable(const char* entry) {
  return std::strncmp(entry, "LD_PRELOAD=", 11) == 0 ||
         std::strncmp(entry, "KLD_SWEEP_", 10) == 0;
}

// A live process other than this one that runs a program lying in the
// machine, or 0. A zombie has no executable link, so an ended program
// counts as ended.
pid_t ProgramOfTheMachine() {
  const char* machine = std::getenv("KLD_SWEEP_MACHINE");
  if (!machine || !*machine) return 0;
  DIR* proc = opendir("/proc");
  if (!proc) return 0;
  const std::string inside = std::string(machine) + "/";
  const pid_t self = getpid();
  pid_t found = 0;
  while (found == 0) {
    dirent* entry = readdir(proc);
    if (!entry) break;
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
    pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid == self) continue;
    char link[4096];
    std::string exe = std::string("/proc/") + entry->d_name + "/exe";
    ssize_t n = readlink(exe.c_str(), link, sizeof link - 1);
    if (n > 0 &&
        std::string(link, static_cast<size_t>(n)).rfind(inside, 0) == 0)
      found = pid;
  }
  closedir(proc);
  return found;
}

// Waits for an event, not for a time: returns when every program of the
// machine has ended, however long they take. Each one found is waited for
// through a process descriptor (it is no child of ours); where the kernel
// has none, the scan is repeated after a short pause.
void WaitForStartedPrograms() {
  static Nanosleep realSleep = Next<Nanosleep>("nanosleep");
  while (pid_t pid = ProgramOfTheMachine()) {
    int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (fd >= 0) {
      struct pollfd ended = {fd, POLLIN, 0};
      while (poll(&ended, 1, -1) < 0 && errno == EINTR) {
      }
      close(fd);
    } else {
      const struct timespec look = {0, 1000000};
      realSleep(&look, nullptr);
    }
  }
}

int64_t Nanos(const struct timespec& t) {
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

struct timespec Spec(int64_t nanos) {
  struct timespec t;
  t.tv_sec = static_cast<time_t>(nanos / 1000000000);
  t.tv_nsec = static_cast<long>(nanos % 1000000000);
  return t;
}

std::vector<std::string> Lines(const char* text) {
  std::vector<std::string> lines;
  std::string line;
  for (const char* c = text; *c; ++c) {
    if (*c == '\n') {
      if (!line.empty()) lines.push_back(line);
      line.clear();
    } else {
      line += *c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// Runs the program under strace in a child and stays until strace ends, so
// that the setup's sleeps wait for the traced program too (this process
// still runs the setup's image, which lies in the machine).
[[noreturn]] void RunTraced(Execve realExec, const char* path,
                            char* const argv[], char* const env[]) {
  std::vector<std::string> words;
  const char* strace = std::getenv("KLD_SWEEP_STRACE");
  words.push_back(strace ? strace : "strace");
  const char* args = std::getenv("KLD_SWEEP_WRAP_ARGS");
  for (const std::string& a : Lines(args ? args : "")) words.push_back(a);
  words.push_back("--");
  words.push_back(path);
  for (int i = 1; argv[i]; ++i) words.push_back(argv[i]);
  std::vector<char*> pointers;
  for (std::string& w : words) pointers.push_back(w.data());
  pointers.push_back(nullptr);

  static Fork realFork = Next<Fork>("fork");
  pid_t child = realFork();
  if (child == 0) {
    realExec(pointers[0], pointers.data(), env);
    _exit(127);
  }
  // An exec would close these; the setup reads its start report until then.
  for (int fd = 3; fd < 1024; ++fd) {
    int flags = fcntl(fd, F_GETFD);
    if (flags >= 0 && (flags & FD_CLOEXEC)) close(fd);
  }
  int status = 0;
  while (child > 0 && waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  _exit(0);
}

__attribute__((constructor)) void Start() { g_root = getpid(); }

}  // namespace

extern "C" {

int clock_gettime(clockid_t id, struct timespec* t) {
  static ClockGettime real = Next<ClockGettime>("clock_gettime");
  int result = real(id, t);
  if (result == 0 && Monotonic(id)) *t = Spec(Nanos(*t) + g_ahead);
  return result;
}

int nanosleep(const struct timespec* wanted, struct timespec* left) {
  if (!wanted || wanted->tv_nsec < 0 || wanted->tv_nsec >= 1000000000) {
    errno = EINVAL;
    return -1;
  }
  WaitForStartedPrograms();
  g_ahead += Nanos(*wanted);
  if (left) *left = Spec(0);
  return 0;
}

int clock_nanosleep(clockid_t id, int flags, const struct timespec* wanted,
                    struct timespec* left) {
  if (!wanted || wanted->tv_nsec < 0 || wanted->tv_nsec >= 1000000000)
    return EINVAL;
  WaitForStartedPrograms();
  int64_t span = Nanos(*wanted);
  if (flags & TIMER_ABSTIME) {
    struct timespec now;
    clock_gettime(id, &now);
    span = span > Nanos(now) ? span - Nanos(now) : 0;
  }
  if (Monotonic(id)) g_ahead += span;
  if (left) *left = Spec(0);
  return 0;
}

pid_t fork() {
  static Fork real = Next<Fork>("fork");
  if (getpid() == g_root) ++g_starts;
  return real();
}

int execve(const char* path, char* const argv[], char* const env[]) {
  static Execve real = Next<Execve>("execve");
  std::vector<char*> clean;
  for (char* const* e = env; e && *e; ++e)
    if (!IsOurVariable(*e)) clean.push_back(*e);
  clean.push_back(nullptr);
  const char* wrap = std::getenv("KLD_SWEEP_WRAP");
  if (wrap && getpid() != g_root && std::atoi(wrap) == g_starts)
    RunTraced(real, path, argv, clean.data());
  return real(path, argv, clean.data());
}

}  // extern "C"

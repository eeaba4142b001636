// Program start on the host, never through a shell: PE files through Wine on
// the same prefix, native programs and scripts directly.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/ProgramName.h"
#include "platform/host/Cp1252.h"
#include "platform/host/HostFd.h"
#include "platform/host/HostState.h"

extern char** environ;

namespace kld {
namespace {

constexpr uint32_t kStarted = 33;
constexpr uint32_t kFileNotFound = 2;
constexpr uint32_t kAccessDenied = 5;
constexpr uint32_t kBadFormat = 11;  // "not a program"

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The words of a command line as Windows starts it: the program name ends
// at its closing quote when it begins with one, else at the first blank (an
// unquoted "C:\MY WIN\X.EXE" names C:\MY); the arguments are split at
// blanks as they stand, quotes and all, which is what the program's command
// tail then shows again.
std::vector<std::string> SplitCommandLine(const std::string& line) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size() && IsBlank(line[i])) ++i;
  if (i < line.size() && line[i] == '"') {
    size_t close = line.find('"', i + 1);
    if (close == std::string::npos) close = line.size();
    words.push_back(line.substr(i + 1, close - i - 1));
    i = close + 1;
    // "" names no program.
    if (words.back().empty()) return {};
  }
  std::string word;
  for (; i < line.size(); ++i) {
    if (IsBlank(line[i])) {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += line[i];
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

// A program is a regular file the path leads to inside its drive.
bool IsProgramFile(const host::Location& at) {
  return !at.error && at.exists && !at.name.empty() &&
         S_ISREG(at.seen.st.st_mode);
}

enum class Kind { kNone, kWindows, kNative, kScript };

Kind KindOf(const host::Location& at) {
  int fd = host::OpenRegularAt(at.DirFd(), at.name, O_RDONLY);
  if (fd < 0) return Kind::kNone;
  unsigned char head[4] = {};
  ssize_t n = read(fd, head, sizeof head);
  close(fd);
  if (n >= 2 && head[0] == 'M' && head[1] == 'Z') return Kind::kWindows;
  if (n == 4 && memcmp(head,
                       "\x7f"
                       "ELF",
                       4) == 0)
    return Kind::kNative;
  if (n >= 2 && head[0] == '#' && head[1] == '!') return Kind::kScript;
  return Kind::kNone;
}

// "#!/bin/sh -e" gives {"/bin/sh", "-e"}: the interpreter runs the script,
// so the script needs no run bit.
std::vector<std::string> Interpreter(const host::Location& at) {
  int fd = host::OpenRegularAt(at.DirFd(), at.name, O_RDONLY);
  if (fd < 0) return {};
  char line[256] = {};
  ssize_t n = read(fd, line, sizeof line - 1);
  close(fd);
  if (n < 3) return {};
  std::string text(line + 2, static_cast<size_t>(n - 2));
  text = text.substr(0, text.find('\n'));
  size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return {};
  text = text.substr(begin);
  size_t blank = text.find_first_of(" \t");
  std::vector<std::string> words{text.substr(0, blank)};
  if (blank != std::string::npos) {
    size_t arg = text.find_first_not_of(" \t", blank);
    size_t end = text.find_last_not_of(" \t\r");
    if (arg != std::string::npos)
      words.push_back(text.substr(arg, end - arg + 1));
  }
  return words;
}

void SetVariable(std::vector<std::string>& env, const std::string& name,
                 const std::string& value) {
  for (std::string& entry : env) {
    if (entry.compare(0, name.size() + 1, name + "=") == 0) {
      entry = name + "=" + value;
      return;
    }
  }
  env.push_back(name + "=" + value);
}

// The strings as exec takes them: pointers into them, then a null one.
std::vector<char*> ExecList(const std::vector<std::string>& strings) {
  std::vector<char*> list;
  for (const std::string& s : strings)
    list.push_back(const_cast<char*>(s.c_str()));
  list.push_back(nullptr);
  return list;
}

// Starts argv detached: a first child starts the program in a second one and
// ends at once, so no zombie stays; a pipe closed by exec tells success.
bool StartDetached(const std::vector<std::string>& argv,
                   const std::vector<std::string>& env,
                   const std::string& directory) {
  std::vector<char*> args = ExecList(argv);
  std::vector<char*> vars = ExecList(env);

  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return false;
  pid_t first = fork();
  if (first < 0) {
    close(report[0]);
    close(report[1]);
    return false;
  }
  if (first == 0) {
    close(report[0]);
    setsid();
    pid_t second = fork();
    if (second != 0) _exit(second < 0 ? 1 : 0);
    signal(SIGPIPE, SIG_DFL);
    int devNull = open("/dev/null", O_RDONLY);
    if (devNull >= 0) {
      dup2(devNull, STDIN_FILENO);
      if (devNull != STDIN_FILENO) close(devNull);
    }
    if (!directory.empty() && chdir(directory.c_str()) != 0) {
      // Started in the process's own directory instead.
    }
    execve(args[0], args.data(), vars.data());
    if (errno == ENOENT && strchr(args[0], '/') == nullptr) {
      execvpe(args[0], args.data(), vars.data());
    }
    int error = errno;
    ssize_t ignored = write(report[1], &error, sizeof error);
    (void)ignored;
    _exit(127);
  }
  close(report[1]);
  int status = 0;
  while (waitpid(first, &status, 0) < 0 && errno == EINTR) {
  }
  int error = 0;
  ssize_t n;
  do {
    n = read(report[0], &error, sizeof error);
  } while (n < 0 && errno == EINTR);
  close(report[0]);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 && n == 0;
}

// Runs argv in this process (exec): it keeps the terminal, the standard
// streams and the process, and its exit code is the one this process ends
// with. Returns only when it could not be started, with the start error;
// this process is then as it was (directory, SIGPIPE).
uint32_t ExecInPlace(const std::vector<std::string>& argv,
                     const std::vector<std::string>& env,
                     const std::string& directory) {
  std::vector<char*> args = ExecList(argv);
  std::vector<char*> vars = ExecList(env);

  // What this process wrote so far comes before the program's output.
  std::fflush(nullptr);
  int here = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (!directory.empty() && chdir(directory.c_str()) != 0) {
    // Started in the process's own directory instead, as ProgramStart does.
  }
  void (*pipeAction)(int) = signal(SIGPIPE, SIG_DFL);
  execve(args[0], args.data(), vars.data());
  if (errno == ENOENT && strchr(args[0], '/') == nullptr) {
    execvpe(args[0], args.data(), vars.data());
  }
  int error = errno;
  signal(SIGPIPE, pipeAction);
  if (here >= 0) {
    if (fchdir(here) != 0) {
      // The directory is gone; nothing else refers to it.
    }
    close(here);
  }
  if (error == ENOEXEC) return kBadFormat;
  if (error == EACCES || error == EPERM) return kAccessDenied;
  return kFileNotFound;
}

// The owner's run bit, given in place only to a file no other name shares
// (a mode is a change too): a shared one gets a file of its own first.
void GiveRunBit(host::HostPaths& paths, const host::Location& program) {
  const struct stat& st = program.seen.st;
  if (st.st_nlink <= 1) {
    fchmodat(program.DirFd(), program.name.c_str(), st.st_mode | S_IXUSR, 0);
    return;
  }
  const host::UniqueFd own(
      host::OwnCopyAt(program.DirFd(), program.name, st, true));
  paths.Changed(program);
  if (own.Ok()) fchmod(own.Get(), st.st_mode | S_IXUSR);
}

}  // namespace

uint32_t HostPlatform::CommandOf(const std::string& commandLine,
                                 std::vector<std::string>& argv,
                                 std::vector<std::string>& env) {
  std::vector<std::string> words = SplitCommandLine(commandLine);
  if (words.empty()) return kFileNotFound;
  std::string name = WithExtension(words[0]);

  // A bare name is looked for as Windows does: the current directory, the
  // Windows directory, its SYSTEM folder, then the program's own folder.
  host::Location program;
  if (name.find_first_of("\\:/") != std::string::npos) {
    program = state_->paths.Resolve(name, true);
  } else {
    std::string windows = SysWindowsDirectory();
    if (windows.empty() || windows.back() != '\\') windows += '\\';
    std::string own = SysModulePath();
    own = own.substr(0, own.find_last_of('\\') + 1);
    for (const std::string& folder :
         {std::string(), windows, windows + "SYSTEM\\", own}) {
      host::Location candidate = state_->paths.Resolve(folder + name, true);
      if (IsProgramFile(candidate)) {
        program = candidate;
        break;
      }
    }
  }
  if (!IsProgramFile(program)) return kFileNotFound;

  argv.clear();
  switch (KindOf(program)) {
    case Kind::kWindows:
      argv = {state_->config.wine,
              state_->paths.WindowsPathOf(program.hostPath)};
      break;
    case Kind::kNative:
      // A Windows disk has no run bits: give the owner one, where the
      // machine may be changed.
      if ((program.seen.st.st_mode & S_IXUSR) == 0 && program.writable) {
        GiveRunBit(state_->paths, program);
      }
      argv = {program.hostPath};
      break;
    case Kind::kScript:
      argv = Interpreter(program);
      if (argv.empty()) return kBadFormat;
      argv.push_back(program.hostPath);
      break;
    case Kind::kNone:
      return kBadFormat;
  }
  for (size_t i = 1; i < words.size(); ++i) {
    argv.push_back(host::Utf8FromAnsi(words[i]));
  }

  // The program runs on the same machine with the same settings.
  const HostConfig& config = state_->config;
  env.clear();
  for (char** e = environ; e && *e; ++e) env.push_back(*e);
  SetVariable(env, "WINEPREFIX", config.prefix);
  SetVariable(env, "KLD_WINDOWS_DIR", config.windowsDir);
  SetVariable(env, "KLD_WINDOWS_VERSION",
              std::to_string(config.version & 0xFF) + "." +
                  std::to_string(config.version >> 8));
  SetVariable(env, "KLD_WINE", config.wine);
  if (config.answersGiven && !getenv("KLD_ANSWERS")) {
    SetVariable(env, "KLD_ANSWERS", "");
  }
  return 0;
}

uint32_t HostPlatform::ProgramStart(const std::string& commandLine,
                                    int /*showMode*/) {
  const host::StepEnds stepEnds(state_->profiles, state_->paths);
  std::vector<std::string> argv, env;
  uint32_t error = CommandOf(commandLine, argv, env);
  if (error != 0) return error;
  return StartDetached(argv, env, state_->config.currentDirectory)
             ? kStarted
             : kFileNotFound;
}

uint32_t HostPlatform::ProgramHandOver(const std::string& commandLine,
                                       int /*showMode*/) {
  const host::StepEnds stepEnds(state_->profiles, state_->paths);
  std::vector<std::string> argv, env;
  uint32_t error = CommandOf(commandLine, argv, env);
  if (error != 0) return error;
  return ExecInPlace(argv, env, state_->config.currentDirectory);
}

}  // namespace kld

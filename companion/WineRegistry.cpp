#ifndef _WIN32
#include "companion/WineRegistry.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <utility>

#include "companion/RegistryFile.h"
#include "support/FileHelpers.h"
#include "support/ScopedFile.h"

extern char** environ;

namespace kld::companion {
namespace {

constexpr const char* kRoot = "HKEY_LOCAL_MACHINE\\";
// Wine's reg answers in well under a second; this only ends a Wine that
// hangs, so that the companion still answers the setup.
constexpr int kWineGuardMs = 60 * 1000;

std::string Header(const std::string& key) {
  return "\r\n[" + std::string(kRoot) + key + "]\r\n";
}

std::string Trimmed(const std::string& text) {
  size_t begin = text.find_first_not_of(" \t\r");
  if (begin == std::string::npos) return "";
  size_t end = text.find_last_not_of(" \t\r");
  return text.substr(begin, end - begin + 1);
}

bool SameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

bool IsRunnableFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         access(path.c_str(), X_OK) == 0;
}

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

WineRegistry::WineRegistry(Platform& platform, const CountedString& importFile,
                           WineRunner wine)
    : platform_(platform), importFile_(importFile), wine_(std::move(wine)) {}

std::string& WineRegistry::Lines() {
  if (steps_.empty() || !steps_.back().removeEmpty.empty()) {
    steps_.push_back({});
    openKey_.clear();
  }
  return steps_.back().text;
}

bool WineRegistry::SetValue(const std::string& key, const std::string& name,
                            const std::string& value) {
  std::string& lines = Lines();
  // Values of one key in a row share its header.
  if (openKey_ != key) lines += Header(key);
  openKey_ = key;
  lines += RegQuote(name) + "=" + RegQuote(value) + "\r\n";
  return true;
}

bool WineRegistry::DeleteKey(const std::string& key) {
  Lines() += "\r\n[-" + std::string(kRoot) + key + "]\r\n";
  openKey_.clear();
  return true;
}

bool WineRegistry::DeleteKeyIfEmpty(const std::string& key) {
  steps_.push_back({"", key});
  return true;
}

bool WineRegistry::DeleteValue(const std::string& key,
                               const std::string& name) {
  std::string& lines = Lines();
  if (openKey_ != key) lines += Header(key);
  openKey_ = key;
  lines += RegQuote(name) + "=-\r\n";
  return true;
}

bool WineRegistry::Commit() {
  std::vector<Step> steps = std::move(steps_);
  steps_.clear();
  openKey_.clear();
  for (const Step& step : steps) {
    if (step.removeEmpty.empty()) {
      if (!Import(step.text)) return false;
      continue;
    }
    bool holds = false;
    if (!HoldsAnything(step.removeEmpty, holds)) return false;
    if (!holds &&
        !Import("\r\n[-" + std::string(kRoot) + step.removeEmpty + "]\r\n"))
      return false;
  }
  return true;
}

bool WineRegistry::Import(const std::string& lines) {
  if (lines.empty()) return true;
  const std::string text = "REGEDIT4\r\n" + lines;
  std::string oemPath;
  if (!OemPath(platform_, importFile_, oemPath)) return false;
  ScopedFile file(platform_, platform_.DosCreate(oemPath));
  if (!file.IsOpen()) return false;
  const int32_t written = platform_.DosWrite(file.Get(), text.data(),
                                             static_cast<int32_t>(text.size()));
  // Closed before Wine reads it.
  file.Close();
  std::string output;
  const bool imported =
      written == static_cast<int32_t>(text.size()) &&
      wine_({"reg", "import", importFile_.str()}, output) == 0;
  // The file was only the way in: the registry holds the entries now, and
  // a file left behind would be taken for the registry of a plain tree.
  static_cast<void>(FileRemove(platform_, importFile_));
  return imported;
}

// `reg query` lists a key's values under its own name and then its subkeys
// by their full names; an empty key gives no line but its own name, if
// that. A key that is not there (exit code 1) holds nothing to remove, and
// is left to itself.
bool WineRegistry::HoldsAnything(const std::string& key, bool& holds) {
  std::string output;
  const std::string name = std::string(kRoot) + key;
  const int code = wine_({"reg", "query", name}, output);
  if (code == 1) {
    holds = true;
    return true;
  }
  if (code != 0) return false;
  holds = false;
  size_t start = 0;
  while (start <= output.size() && !holds) {
    size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    const std::string line = Trimmed(output.substr(start, end - start));
    if (!line.empty() && !SameText(line, name)) holds = true;
    start = end + 1;
  }
  return true;
}

bool HasWineRegistry(const std::string& prefix) {
  return !prefix.empty() && (IsRegularFile(prefix + "/system.reg") ||
                             IsRegularFile(prefix + "/user.reg"));
}

bool ProgramAtHand(const std::string& program, const std::string& searchPath) {
  if (program.empty()) return false;
  if (program.find('/') != std::string::npos) return IsRunnableFile(program);
  size_t start = 0;
  while (start <= searchPath.size()) {
    size_t end = searchPath.find(':', start);
    if (end == std::string::npos) end = searchPath.size();
    std::string folder = searchPath.substr(start, end - start);
    if (folder.empty()) folder = ".";
    if (IsRunnableFile(folder + "/" + program)) return true;
    start = end + 1;
  }
  return false;
}

int RunWine(const std::string& wine, const std::string& prefix,
            const std::vector<std::string>& words, std::string& output) {
  output.clear();
  std::vector<std::string> argv{wine};
  argv.insert(argv.end(), words.begin(), words.end());
  std::vector<char*> args;
  for (const std::string& a : argv)
    args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const std::string prefixSetting = "WINEPREFIX=" + prefix;
  std::vector<char*> vars;
  for (char** e = environ; e && *e; ++e) {
    if (std::strncmp(*e, "WINEPREFIX=", 11) != 0) vars.push_back(*e);
  }
  vars.push_back(const_cast<char*>(prefixSetting.c_str()));
  vars.push_back(nullptr);

  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return -1;
  const pid_t child = fork();
  if (child < 0) {
    close(out[0]);
    close(out[1]);
    return -1;
  }
  if (child == 0) {
    int devNull = open("/dev/null", O_RDWR);
    if (devNull >= 0) {
      dup2(devNull, STDIN_FILENO);
      dup2(devNull, STDERR_FILENO);
    }
    dup2(out[1], STDOUT_FILENO);
    signal(SIGPIPE, SIG_DFL);
    execvpe(args[0], args.data(), vars.data());
    _exit(127);
  }
  close(out[1]);
  bool hung = false;
  for (;;) {
    struct pollfd wait = {out[0], POLLIN, 0};
    const int ready = poll(&wait, 1, kWineGuardMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      hung = true;
      break;
    }
    char buffer[4096];
    const ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    output.append(buffer, static_cast<size_t>(n));
  }
  close(out[0]);
  if (hung) kill(child, SIGKILL);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (hung || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status) == 127 ? -1 : WEXITSTATUS(status);
}

}  // namespace kld::companion
#endif

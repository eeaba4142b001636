#include "tests/common/TempMachine.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include "platform/host/HostPaths.h"
#include "support/SystemFacts.h"

namespace kld::test {
namespace fs = std::filesystem;

namespace {

void MakeDirs(const std::string& hostPath) {
  std::error_code ignored;
  fs::create_directories(hostPath, ignored);
}

// Tests may leave read-only folders behind; removal needs them writable.
void RemoveTree(const std::string& root) {
  std::error_code error;
  if (fs::remove_all(root, error) != static_cast<std::uintmax_t>(-1) &&
      !error) {
    return;
  }
  for (auto it = fs::recursive_directory_iterator(
           root, fs::directory_options::skip_permission_denied, error);
       !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    if (it->is_directory(error) && !it->is_symlink(error)) {
      chmod(it->path().c_str(), 0700);
    }
  }
  chmod(root.c_str(), 0700);
  fs::remove_all(root, error);
}

}  // namespace

TempMachine::TempMachine(PlatformKind kind) {
  const char* tmp = getenv("TMPDIR");
  std::string pattern =
      std::string(tmp && *tmp ? tmp : "/tmp") + "/kld-machine-XXXXXX";
  if (!mkdtemp(pattern.data())) {
    throw std::runtime_error("cannot make a temporary machine in " + pattern);
  }
  prefix_ = pattern;
  std::string c = prefix_ + "/drive_c";
  MakeDirs(c + "/WINDOWS/SYSTEM");
  MakeDirs(c + "/SETUP");
  if (kind == PlatformKind::kWinNT) {
    MakeDirs(c + "/WINDOWS/SYSTEM32");
    std::ofstream(c + "/WINDOWS/SYSTEM32/NTDLL.DLL", std::ios::binary) << "MZ";
  }
  config_.prefix = prefix_;
  config_.windowsDir = "C:\\WINDOWS";
  config_.version =
      kind == PlatformKind::kWin31 ? (3 | 10 << 8) : (3 | 95 << 8);
  // Tests never wait on the terminal: every box is unanswered unless a test
  // gives answers.
  config_.answersGiven = true;
  config_.useTerminal = false;
  config_.modulePath = c + "/SETUP/Inst7316.exe";
  config_.commandTailGiven = true;
  config_.currentDirectory = c + "/SETUP";
}

TempMachine::~TempMachine() {
  ctx_.reset();
  platform_.reset();
  RemoveTree(prefix_);
}

std::string TempMachine::HostPath(const std::string& windowsPath) {
  // The test reaches into the machine from outside, as another program
  // would: the platform's next call is a new run step and sees it.
  if (platform_) {
    std::string host = platform_->HostPathOf(windowsPath);
    platform_->Paths().NextStep();
    return host;
  }
  // Before the platform exists the configuration may still change, so a
  // throwaway one answers.
  HostPlatform probe(config_);
  return probe.HostPathOf(windowsPath);
}

void TempMachine::WriteFile(const std::string& windowsPath,
                            const std::string& bytes) {
  std::string host = HostPath(windowsPath);
  MakeDirs(fs::path(host).parent_path().string());
  std::ofstream out(host, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + host);
  if (platform_) platform_->Paths().NextStep();
}

std::string TempMachine::ReadFile(const std::string& windowsPath) {
  std::ifstream in(HostPath(windowsPath), std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)),
                     std::istreambuf_iterator<char>());
}

bool TempMachine::Exists(const std::string& windowsPath) {
  struct stat st;
  return stat(HostPath(windowsPath).c_str(), &st) == 0;
}

HostPlatform& TempMachine::Platform() {
  if (!platform_) platform_ = std::make_unique<HostPlatform>(config_);
  return *platform_;
}

RunContext& TempMachine::Context() {
  if (!ctx_) {
    ctx_ = std::make_unique<RunContext>(Platform());
    InitStartupPaths(ctx_->platform, ctx_->programDir, ctx_->windowsDir);
    ctx_->platformKind = GetPlatformKind(ctx_->platform, ctx_->windowsDir);
    ctx_->words.push_back(CountedString("C:\\SETUP\\Inst7316.exe"));
  }
  return *ctx_;
}

}  // namespace kld::test

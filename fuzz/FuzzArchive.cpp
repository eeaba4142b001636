// A whole setup file from outside: the AppCheck verification and the
// extraction of every entry. Nothing may be written outside the target
// folder, and nothing may crash or hang.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "archive/AppCheck.h"
#include "archive/Extraction.h"
#include "archive/Layout.h"
#include "platform/host/HostPlatform.h"
#include "support/Excpt.h"

using namespace kld::archive;

namespace fs = std::filesystem;

namespace {

struct Machine {
  std::string prefix;
  std::unique_ptr<kld::HostPlatform> platform;
  std::unique_ptr<kld::run::RunContext> ctx;
};

Machine& TheMachine() {
  static Machine machine = [] {
    Machine m;
    char dir[] = "/tmp/kld-fuzz-archive-XXXXXX";
    if (!mkdtemp(dir)) std::abort();
    m.prefix = dir;
    fs::create_directories(m.prefix + "/drive_c/WINDOWS/OUT");
    kld::HostConfig config;
    config.prefix = m.prefix;
    config.answersGiven = true;
    config.commandTailGiven = true;
    m.platform = std::make_unique<kld::HostPlatform>(config);
    m.ctx = std::make_unique<kld::run::RunContext>(*m.platform);
    m.ctx->windowsDir = "C:\\WINDOWS\\";
    m.ctx->programDir = "C:\\SETUP\\";
    return m;
  }();
  return machine;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Machine& m = TheMachine();
  const std::string windows = m.prefix + "/drive_c/WINDOWS";
  FILE* file = std::fopen((windows + "/setupkld.exe").c_str(), "wb");
  if (!file) std::abort();
  std::fwrite(data, 1, size, file);
  std::fclose(file);

  // What counts is that nothing crashes and nothing lands outside the
  // target folder, whatever the results.
  static_cast<void>(VerifyAppCheckId(*m.ctx));
  try {
    static_cast<void>(ExpandList(*m.ctx, "C:\\WINDOWS\\OUT\\", ""));
  } catch (const kld::Excpt&) {
  }

  // Only the target folder, the setup file and the log may hold anything.
  for (const auto& entry : fs::recursive_directory_iterator(m.prefix)) {
    std::string path = entry.path().string();
    if (entry.is_directory()) continue;
    if (path.rfind(windows + "/OUT/", 0) == 0) continue;
    if (path == windows + "/setupkld.exe" || path == windows + "/setupkld.log")
      continue;
    std::fprintf(stderr, "written outside the target: %s\n", path.c_str());
    std::abort();
  }
  for (const auto& entry : fs::directory_iterator(windows + "/OUT"))
    fs::remove_all(entry.path());
  fs::remove(windows + "/setupkld.log");
  return 0;
}

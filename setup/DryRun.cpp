#include "setup/DryRun.h"

#include <cstdio>
#include <utility>

#include "platform/PlatformFactory.h"
#include "platform/overlay/OverlayPlatform.h"
#include "run/Release.h"

namespace kld::setup {

namespace {

// The platforms the view stands on, made before it and gone after it.
struct Below {
  std::unique_ptr<Platform> system;
  std::unique_ptr<Platform> scratch;
};

class DryRunView : private Below, public overlay::OverlayPlatform {
 public:
  DryRunView(std::unique_ptr<Platform> system,
             std::unique_ptr<Platform> scratch)
      : Below{std::move(system), std::move(scratch)},
        OverlayPlatform(*Below::system, *Below::scratch) {
    AnswerAsTheCompanion(*this, *Below::system);
  }
  ~DryRunView() override {
    std::fputs(overlay::FormatChangeSet(Changes()).c_str(), stdout);
    std::fflush(stdout);
  }
};

}  // namespace

void AnswerAsTheCompanion(overlay::OverlayPlatform& view, Platform& system) {
  // The companion answers through WIN.INI [KLDSCARD] KLDREG32, "OK" when
  // its registry work is done; never started, it has done it.
  std::string windows = system.SysWindowsDirectory();
  if (windows.empty() || windows.back() != '\\') windows += '\\';
  view.AddAnswer({run::kCompanionFileName, windows + "WIN.INI", "KLDSCARD",
                  "KLDREG32", "OK"});
}

std::unique_ptr<Platform> DryRunIfAsked(std::unique_ptr<Platform> system) {
  if (!system) return system;
  std::string error;
  std::unique_ptr<Platform> scratch = MakeDryRunScratch(*system, error);
  if (!scratch) {
    if (error.empty()) return system;
    std::fprintf(stderr, "%s\n", error.c_str());
    return nullptr;
  }
  return std::make_unique<DryRunView>(std::move(system), std::move(scratch));
}

}  // namespace kld::setup

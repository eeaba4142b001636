#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "setup/MessageBox.h"
#include "tests/scenarios/ScenarioLayout.h"

namespace kld::test {
namespace {

const Kind kWin95{"Win95", PlatformKind::kWin95, false};

// The installed files and the setup file, where they stand and how they
// are stamped (the log may lose lines to a fault, and a work file left
// behind installs nothing).
std::string InstalledFiles(ScenarioMachine& s) {
  std::istringstream in(s.Tree());
  std::string text;
  for (std::string line; std::getline(in, line);) {
    if (line.find("  payload ") != std::string::npos ||
        line.find("  setup file") != std::string::npos)
      text += line + "\n";
  }
  return text;
}

bool ShowedSuccess(ScenarioMachine& s) {
  for (const auto& box : s.Whole().Shown()) {
    if (box.flags == kSuccessReport) return true;
  }
  return false;
}

// An install over an earlier one, with the Nth file operation that changes
// the disk failing: whenever the run reports success, every file is in
// place as after an undisturbed install; otherwise it reports an error.
TEST(ReinstallFaultSweep, ReportsSuccessOnlyWithEveryFileInPlace) {
  ScenarioMachine installed(kWin95.kind);
  LayOut(installed, kWin95);
  installed.Run("");
  std::string good;
  {
    ScenarioMachine s(kWin95.kind);
    s.CopyDriveFrom(installed);
    s.Run("");
    ASSERT_TRUE(ShowedSuccess(s));
    good = InstalledFiles(s);
  }
  // The operations that place and remove files.
  const uint32_t mask =
      FaultOp::kRename | FaultOp::kDelete | FaultOp::kMakeDirectory;
  int failedRuns = 0;
  for (uint64_t n = 1;; ++n) {
    ScenarioMachine s(kWin95.kind);
    s.CopyDriveFrom(installed);
    s.Prepare("");
    FaultInjectingPlatform& faults = s.Whole().Faults();
    faults.SetMask(mask);
    faults.FailAt(n);
    s.Whole().Run();
    if (!faults.Fired()) {
      std::printf("%llu operations swept\n",
                  static_cast<unsigned long long>(n - 1));
      break;
    }
    const bool success = ShowedSuccess(s);
    if (success) {
      EXPECT_EQ(InstalledFiles(s), good) << "fault at operation " << n;
    } else {
      ++failedRuns;
      EXPECT_EQ(s.Whole().Shown().back().flags, kErrorReport)
          << "fault at operation " << n;
    }
    ASSERT_LT(n, 2000u) << "the sweep does not end";
  }
  EXPECT_GT(failedRuns, 0);
}

}  // namespace
}  // namespace kld::test

#include <gtest/gtest.h>

#include <string>

#include "tests/scenarios/ScenarioLayout.h"

namespace kld::test {
namespace {

const Kind kKinds[] = {
    {"Win31", PlatformKind::kWin31, false},
    {"Win310", PlatformKind::kWin31, true},
    {"Win95", PlatformKind::kWin95, false},
    {"WinNT", PlatformKind::kWinNT, false},
};

class EveryKind : public testing::TestWithParam<Kind> {};

TEST_P(EveryKind, InstallReinstallUninstall) {
  const Kind& k = GetParam();
  ScenarioMachine s(k.kind);
  LayOut(s, k);
  s.Run("");
  ExpectAsRecorded(std::string(k.name) + "-1-install", Snapshot(s));
  s.Run("");
  ExpectAsRecorded(std::string(k.name) + "-2-reinstall", Snapshot(s));
  s.Run("uninstall");
  ExpectAsRecorded(std::string(k.name) + "-3-uninstall", Snapshot(s));
  // The section of our own keys goes as a whole; WIN.INI is as it was.
  EXPECT_EQ(s.Text("C:\\WINDOWS\\WIN.INI"), kWinIni);
}

// Every line of SYSTEM.INI is back as it was, except the saved mouse
// entries, which stay for a later install.
TEST(Win31RoundTrip, SystemIniIsRestoredButForTheSavedEntries) {
  const Kind k{"Win31", PlatformKind::kWin31, false};
  ScenarioMachine s(k.kind);
  LayOut(s, k);
  s.Run("");
  s.Run("uninstall");
  std::string restored = s.Text("C:\\WINDOWS\\SYSTEM.INI");
  for (const char* saved :
       {"mouse.org=mouse.drv\r\n", "mouse.org=Microsoft, or IBM PS/2\r\n",
        "mouseorg=*vmd\r\n"}) {
    size_t at = restored.find(saved);
    ASSERT_NE(at, std::string::npos) << saved;
    restored.erase(at, std::string(saved).size());
  }
  EXPECT_EQ(restored, kSystemIni);
}

INSTANTIATE_TEST_SUITE_P(Machines, EveryKind, testing::ValuesIn(kKinds),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace kld::test

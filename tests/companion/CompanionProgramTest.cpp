// The companion as the setup meets it: a program in the Windows directory,
// started with one command word, answering through WIN.INI; on the host its
// registry is a REGEDIT4 file beside WIN.INI.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "companion/RegistryFile.h"
#include "platform/host/HostPaths.h"
#include "support/Profile.h"
#include "tests/common/TempMachine.h"
#include "tests/common/Waiting.h"

namespace kld::companion {
namespace {

constexpr const char* kWinIni = "C:\\WINDOWS\\WIN.INI";
constexpr const char* kRegFile = "C:\\WINDOWS\\KLDREG32.REG";

TEST(RegistryFile, KeepsEntriesAcrossRunsAndGoesWhenEmpty) {
  test::TempMachine machine;
  {
    RegistryFile store(machine.Platform(), kRegFile);
    ASSERT_TRUE(store.SetValue("Software\\A", "DisplayName", "x \"q\" \\ y"));
    ASSERT_TRUE(store.SetValue("Software\\A\\B", "v", "1"));
    ASSERT_TRUE(store.Commit());
  }
  EXPECT_EQ(machine.ReadFile(kRegFile),
            "REGEDIT4\r\n"
            "\r\n[HKEY_LOCAL_MACHINE\\Software\\A]\r\n"
            "\"DisplayName\"=\"x \\\"q\\\" \\\\ y\"\r\n"
            "\r\n[HKEY_LOCAL_MACHINE\\Software\\A\\B]\r\n"
            "\"v\"=\"1\"\r\n");
  {
    // A later run reads back what the earlier one wrote.
    RegistryFile store(machine.Platform(), kRegFile);
    ASSERT_TRUE(store.Loaded());
    ASSERT_TRUE(store.SetValue("Software\\C", "n", "2"));
    ASSERT_TRUE(store.DeleteKey("Software\\A"));
    ASSERT_TRUE(store.Commit());
  }
  EXPECT_EQ(
      machine.ReadFile(kRegFile),
      "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\C]\r\n\"n\"=\"2\"\r\n");
  {
    RegistryFile store(machine.Platform(), kRegFile);
    ASSERT_TRUE(store.DeleteValue("Software\\C", "n"));
    ASSERT_TRUE(store.Commit());
  }
  EXPECT_FALSE(machine.Exists(kRegFile));
}

// Starts the built companion the way the setup does and waits for its
// answer, its last act.
std::string RunCompanion(test::TempMachine& machine, const std::string& word) {
  Platform& platform = machine.Platform();
  EXPECT_TRUE(ProfileWrite(platform, kWinIni, "KLDSCARD", "KLDREG32", ""));
  EXPECT_GT(platform.ProgramStart("C:\\WINDOWS\\KLDREG32.EXE " + word, 5), 31u);
  CountedString answer;
  test::Eventually([&] {
    // Each look after a wait, as the setup's: what the companion wrote
    // since is seen.
    machine.Platform().Paths().NextStep();
    answer = ProfileRead(platform, kWinIni, "KLDSCARD", "KLDREG32", "");
    return !answer.empty();
  });
  return answer.str();
}

TEST(CompanionProgram, AnswersTheSetupAndKeepsItsEntries) {
  test::TempMachine machine;
  std::filesystem::copy_file(KLD_BINARY_DIR "/companion/KLDREG32.EXE",
                             machine.HostPath("C:\\WINDOWS\\KLDREG32.EXE"));
  Platform& platform = machine.Platform();
  EXPECT_EQ(RunCompanion(machine, "inst"), "missing KLDREGDS");

  for (auto [key, value] :
       {std::pair{"KLDREGDS", "QUADRELLO - terminal driver"},
        {"KLDREGDSM", "QUADRELLO - mouse driver"},
        {"KLDREGUS", "C:\\WINDOWS\\setupkld.exe uninstall scn=QUADRELLO"},
        {"KLDREGUSM",
         "C:\\WINDOWS\\setupkld.exe uninstall scn=QUADRELLO onlymouse"},
        {"KLDREGCS", "Serial mousedevice attached to QUADRELLO"}})
    EXPECT_TRUE(ProfileWrite(platform, kWinIni, "KLDSCARD", key, value));
  EXPECT_EQ(RunCompanion(machine, "inst"), "OK");
  EXPECT_EQ(RunCompanion(machine, "autoi"), "OK");
  std::string reg = machine.ReadFile(kRegFile);
  EXPECT_NE(reg.find("[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\"
                     "CurrentVersion\\Uninstall\\KLDSCARD]\r\n"
                     "\"DisplayName\"=\"QUADRELLO - terminal driver\""),
            std::string::npos)
      << reg;
  EXPECT_EQ(RunCompanion(machine, "bogus"), "unknown command bogus");
  EXPECT_EQ(RunCompanion(machine, "uninst"), "OK");
  EXPECT_EQ(RunCompanion(machine, "autou"), "OK");
  EXPECT_FALSE(machine.Exists(kRegFile));
}

// On a Wine prefix with a registry of its own the entries go to Wine (here
// a stand-in that writes down what it is given) and no file stays in the
// Windows directory; without Wine at hand they go to the REGEDIT4 file.
TEST(CompanionProgram, OnAWinePrefixTheEntriesGoToWine) {
  for (bool wineAtHand : {true, false}) {
    SCOPED_TRACE(wineAtHand ? "Wine at hand" : "no Wine");
    test::TempMachine machine;
    std::ofstream(machine.Prefix() + "/system.reg")
        << "WINE REGISTRY Version 2\n";
    machine.WriteFile("C:\\SETUP\\fakewine",
                      "#!/bin/sh\n"
                      "{ echo \"$WINEPREFIX $*\"; [ \"$2\" = import ] &&"
                      " cat \"$WINEPREFIX/drive_c/WINDOWS/KLDWINE.REG\"; } >>"
                      " \"$WINEPREFIX/wine.log\"\n");
    const std::string fakeWine = machine.HostPath("C:\\SETUP\\fakewine");
    chmod(fakeWine.c_str(), 0755);
    machine.Config().wine = wineAtHand ? fakeWine : "/nonexistent/wine";
    std::filesystem::copy_file(KLD_BINARY_DIR "/companion/KLDREG32.EXE",
                               machine.HostPath("C:\\WINDOWS\\KLDREG32.EXE"));
    EXPECT_EQ(RunCompanion(machine, "autoi"), "OK");
    std::ifstream in(machine.Prefix() + "/wine.log");
    const std::string log((std::istreambuf_iterator<char>(in)),
                          std::istreambuf_iterator<char>());
    if (wineAtHand) {
      EXPECT_EQ(log, machine.Prefix() +
                         " reg import C:\\WINDOWS\\KLDWINE.REG\n"
                         "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\"
                         "Microsoft\\Windows\\CurrentVersion\\Run]\r\n"
                         "\"KLDSCARD card server\"=\"C:\\\\WINDOWS\\\\"
                         "MCARDS32.EXE\"\r\n");
      EXPECT_FALSE(machine.Exists(kRegFile));
    } else {
      EXPECT_EQ(log, "");
      EXPECT_TRUE(machine.Exists(kRegFile));
    }
    EXPECT_FALSE(machine.Exists("C:\\WINDOWS\\KLDWINE.REG"));
  }
}

}  // namespace
}  // namespace kld::companion

// Windows paths on a prefix: drives, letter case, the current directory, Z:.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/PlatformFactory.h"
#include "platform/host/HostPaths.h"
#include "tests/common/TempMachine.h"

namespace kld {
namespace {

class HostPathsTest : public ::testing::Test {
 protected:
  test::TempMachine machine;
  std::string c = machine.Prefix() + "/drive_c";
};

TEST_F(HostPathsTest, ResolvesEachComponentWithoutRegardToCase) {
  machine.WriteFile("C:\\Windows\\System\\Krnl386.Exe", "x");
  machine.WriteFile("C:\\Windows\\\xC4rger.txt", "x");  // Windows-1252 Ä
  HostPlatform& p = machine.Platform();
  struct Case {
    const char* windows;
    std::string host;
  } cases[] = {
      {"C:\\WINDOWS\\SYSTEM\\KRNL386.EXE", c + "/WINDOWS/SYSTEM/Krnl386.Exe"},
      {"c:/windows/system/krnl386.exe", c + "/WINDOWS/SYSTEM/Krnl386.Exe"},
      // An upper-case accented letter finds the file written in lower case.
      {"C:\\WINDOWS\\\xE4RGER.TXT", c + "/WINDOWS/\xC3\x84rger.txt"},
      // Missing parts keep the case given, also behind a matched folder.
      {"C:\\windows\\New\\File.Txt", c + "/WINDOWS/New/File.Txt"},
      {"C:\\WINDOWS\\..\\.\\SETUP", c + "/SETUP"},
      {"C:\\..\\..", c},
      // Relative to the current directory (C:\SETUP), and the drive root.
      {"Inst7316.exe", c + "/SETUP/Inst7316.exe"},
      {"..\\windows", c + "/WINDOWS"},
      {"\\windows", c + "/WINDOWS"},
      {"C:windows", c + "/SETUP/windows"},
      {"Z:\\etc", "/etc"},
      {"D:\\anything", ""},
      {"\\\\server\\share\\x", ""},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(p.HostPathOf(k.windows), k.host) << k.windows;
  }
}

TEST_F(HostPathsTest, NamesHostPathsThroughTheirDrive) {
  HostPlatform& p = machine.Platform();
  EXPECT_EQ(p.WindowsPathOf(c + "/WINDOWS/WIN.INI"), "C:\\WINDOWS\\WIN.INI");
  EXPECT_EQ(p.WindowsPathOf(c), "C:\\");
  EXPECT_EQ(p.WindowsPathOf("/usr/bin/env"), "Z:\\usr\\bin\\env");
  EXPECT_EQ(p.WindowsPathOf(c + "/\xC3\x84rger"), "C:\\\xC4rger");
  EXPECT_EQ(p.SysModulePath(), "C:\\SETUP\\Inst7316.exe");
}

TEST_F(HostPathsTest, DrivesComeFromDosdevicesLinks) {
  std::string d = machine.Prefix() + "/drive_d";
  mkdir(d.c_str(), 0777);
  mkdir((machine.Prefix() + "/dosdevices").c_str(), 0777);
  ASSERT_EQ(
      symlink("../drive_c", (machine.Prefix() + "/dosdevices/c:").c_str()), 0);
  ASSERT_EQ(symlink(d.c_str(), (machine.Prefix() + "/dosdevices/d:").c_str()),
            0);
  // A raw device entry is no drive.
  ASSERT_EQ(
      symlink("/dev/null", (machine.Prefix() + "/dosdevices/d::").c_str()), 0);
  HostPlatform& p = machine.Platform();
  EXPECT_EQ(p.HostPathOf("D:\\x"), d + "/x");
  EXPECT_EQ(p.HostPathOf("c:\\windows"), c + "/WINDOWS");
  // Without a Z: link the rest of the host has no Windows name.
  EXPECT_EQ(p.HostPathOf("Z:\\etc"), "");
  EXPECT_EQ(p.WindowsPathOf("/etc"), "");
}

TEST(HostMachineSettings, MissingMachineIsReported) {
  std::string old = getenv("WINEPREFIX") ? getenv("WINEPREFIX") : "";
  setenv("WINEPREFIX", "/nonexistent/kld-prefix", 1);
  std::string error;
  EXPECT_EQ(MakeSystemPlatform(error), nullptr);
  EXPECT_EQ(error,
            "no Windows machine at /nonexistent/kld-prefix: there is no such "
            "folder (WINEPREFIX names it)");
  test::TempMachine machine;
  setenv("WINEPREFIX", machine.Prefix().c_str(), 1);
  setenv("KLD_WINDOWS_VERSION", "3.10", 1);
  setenv("KLD_ANSWERS", "Yes, no,OK", 1);
  HostConfig config;
  EXPECT_TRUE(HostConfig::FromEnvironment(config, error)) << error;
  EXPECT_EQ(config.version, 3 | 10 << 8);
  EXPECT_TRUE(config.answersGiven);
  EXPECT_EQ(
      config.answers,
      (std::vector<int32_t>{BoxButton::kYes, BoxButton::kNo, BoxButton::kOk}));
  setenv("KLD_ANSWERS", "maybe", 1);
  EXPECT_FALSE(HostConfig::FromEnvironment(config, error));
  setenv("KLD_ANSWERS", "", 1);
  setenv("KLD_WINDOWS_VERSION", "4", 1);
  EXPECT_FALSE(HostConfig::FromEnvironment(config, error));
  unsetenv("KLD_WINDOWS_VERSION");
  unsetenv("KLD_ANSWERS");
  if (old.empty()) {
    unsetenv("WINEPREFIX");
  } else {
    setenv("WINEPREFIX", old.c_str(), 1);
  }
}

}  // namespace
}  // namespace kld

// The setup program on a host with bad settings: it says on standard error
// which setting is wrong and what is missing, ends with exit code 1, and
// makes nothing (no Windows folder, no log, no box).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/common/ChildProcess.h"
#include "tests/platform/HostileMachine.h"

namespace kld::test {
namespace {

TEST(BadSettings, TheSetupStopsWithTheSettingNamedAndMakesNothing) {
  struct Case {
    const char* name;
    bool windowsFolder;      // drive_c/WINDOWS exists
    const char* windowsDir;  // KLD_WINDOWS_DIR; nullptr: not set
    const char* message;     // @ = the prefix
  } cases[] = {
      {"relative", true, "WINDOWS",
       "KLD_WINDOWS_DIR must be a full Windows path such as C:\\WINDOWS, not "
       "\"WINDOWS\""},
      {"relative to the drive", true, "C:WINDOWS",
       "KLD_WINDOWS_DIR must be a full Windows path such as C:\\WINDOWS, not "
       "\"C:WINDOWS\""},
      {"a missing folder", true, "C:\\NOWIN",
       "no Windows directory C:\\NOWIN in @: set KLD_WINDOWS_DIR"},
      {"a prefix without drive_c/WINDOWS", false, nullptr,
       "no Windows directory C:\\WINDOWS in @: set KLD_WINDOWS_DIR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OutsideFolder prefix;
    prefix.MakeDir("drive_c");
    prefix.MakeDir("drive_c/SETUP");
    if (c.windowsFolder) prefix.MakeDir("drive_c/WINDOWS");
    const std::string before = prefix.Digest();
    std::vector<std::string> env = {"WINEPREFIX=" + prefix.Path(),
                                    "KLD_ANSWERS=ok,ok,ok"};
    std::vector<std::string> argv = {
        "/bin/sh", "-c", "exec \"$0\" 2>&1",
        std::string(KLD_BINARY_DIR) + "/Inst7316.exe"};
    if (c.windowsDir) {
      env.push_back(std::string("KLD_WINDOWS_DIR=") + c.windowsDir);
    } else {
      argv[2] = "unset KLD_WINDOWS_DIR; " + argv[2];
    }
    ChildProcess setup(argv, env);
    ASSERT_TRUE(setup.Started());
    std::string output, line;
    while (setup.ReadLine(line, 30000)) output += line + "\n";
    EXPECT_EQ(setup.CloseInputAndWait(30000), 1);
    std::string expected = c.message;
    const size_t at = expected.find('@');
    if (at != std::string::npos) expected.replace(at, 1, prefix.Path());
    EXPECT_EQ(output, expected + "\n");
    EXPECT_EQ(prefix.Digest(), before);
  }
}

}  // namespace
}  // namespace kld::test

// scripts/demo as a user starts it: --help prints its usage and does
// nothing else, an unknown argument is refused, and its headings are bold
// only on a terminal and without NO_COLOR. To see the first heading without
// a whole demo, the demo runs where no cmake can be found and stops there.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/common/TempMachine.h"
#include "tests/launchers/HostProcess.h"

namespace kld {
namespace {

const std::string kDemo = std::string(KLD_SOURCE_DIR) + "/scripts/demo";
constexpr const char* kBold = "\033[1m";

// A folder of the few programs the demo needs before it builds: bash and
// what it calls first, but no cmake.
std::string ToolsWithoutCmake(test::TempMachine& machine) {
  const std::string bin = machine.HostPath("C:\\BIN");
  machine.WriteFile("C:\\BIN\\keep", "");
  for (const char* tool : {"bash", "cat", "dirname", "nproc", "date"}) {
    for (const char* folder : {"/usr/bin/", "/bin/"}) {
      if (symlink((std::string(folder) + tool).c_str(),
                  (bin + "/" + tool).c_str()) == 0)
        break;
    }
  }
  return bin;
}

TEST(DemoScript, HelpPrintsTheUsageAndDoesNothingElse) {
  test::TempMachine machine;
  const std::vector<std::string> env = {
      "PATH=" + ToolsWithoutCmake(machine),
      "KLD_BUILD_DIR=" + machine.HostPath("C:\\BUILD")};
  for (const char* word : {"--help", "-h"}) {
    test::Ended ended = test::RunIn("/", kDemo, {word}, env);
    EXPECT_EQ(ended.status, 0) << word << ended.output;
    EXPECT_EQ(ended.output.rfind("usage: scripts/demo [--help]\n", 0), 0u)
        << ended.output;
    EXPECT_EQ(ended.output.find("=="), std::string::npos) << ended.output;
  }
  test::Ended refused = test::RunIn("/", kDemo, {"--frobnicate"}, env);
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.output.rfind("scripts/demo: unknown argument: "
                                 "--frobnicate\nusage: scripts/demo",
                                 0),
            0u)
      << refused.output;
  // Nothing was built or made.
  EXPECT_FALSE(machine.Exists("C:\\BUILD"));
}

TEST(DemoScript, HeadingsAreBoldOnlyOnATerminalWithoutNoColor) {
  test::TempMachine machine;
  const std::vector<std::string> env = {
      "PATH=" + ToolsWithoutCmake(machine),
      "KLD_BUILD_DIR=" + machine.HostPath("C:\\BUILD")};
  const std::string heading = "== Building the host programs";

  test::Ended piped = test::RunIn("/", kDemo, {}, env);
  EXPECT_NE(piped.status, 0);
  EXPECT_EQ(piped.output.rfind("\n" + heading, 0), 0u) << piped.output;
  EXPECT_EQ(piped.output.find('\033'), std::string::npos) << piped.output;

  test::Ended terminal = test::RunOnTerminal("/", kDemo, env, {});
  EXPECT_NE(terminal.output.find(kBold + heading), std::string::npos)
      << terminal.output;

  std::vector<std::string> noColor = env;
  noColor.push_back("NO_COLOR=1");
  test::Ended plain = test::RunOnTerminal("/", kDemo, noColor, {});
  EXPECT_NE(plain.output.find(heading), std::string::npos) << plain.output;
  EXPECT_EQ(plain.output.find('\033'), std::string::npos) << plain.output;
}

}  // namespace
}  // namespace kld

/*
 * Checks how DirectoryForNumber turns a row's directory number into a Windows path ending in a
 * backslash, or into an empty string when there is none. A parameterised test writes SVERSION.INI
 * and DRVALL.INF for one setup and compares ten numbers with that setup's list. Two single tests
 * then change the files under a living context and try a value that holds the absent mark. Numbers
 * 0 to 4 come out the same in each setup, while 5 and 6 hang on the two files.
 */
#include <gtest/gtest.h>

#include <string>

#include "install/FileTable.h"
#include "tests/common/TempMachine.h"

using namespace kld::install;

namespace kld {
namespace {

using test::TempMachine;

struct StarMoneySetup {
  const char* name;
  const char* sversion;      // SVERSION.INI, nullptr = none
  const char* drvall;        // C:\SM\DRVALL.INF, nullptr = none
  const char* expected[10];  // numbers 0..7, then 8 and -1
};

// In the second and third setups the INI values differ only by a closing backslash, and both must
// give paths with single backslashes. The last has its Path under the wrong section, so 5 is empty
// while 6 still gives C:\SM\.
const StarMoneySetup kSetups[] = {
    {"NoStarMoney",
     nullptr,
     nullptr,
     {"C:\\WINDOWS\\", "C:\\WINDOWS\\SYSTEM\\", "C:\\WINDOWS\\SYSTEM32\\",
      "C:\\WINDOWS\\SYSTEM32\\DRIVERS\\", "C:\\WINDOWS\\INF\\", "", "", "", "",
      ""}},
    {"StarMoneyWithSourcePath",
     "[Versions]\r\nsmoney2=C:\\SM\r\n",
     "[SourcePath]\r\nPath=SOURCE\r\n",
     {"C:\\WINDOWS\\", "C:\\WINDOWS\\SYSTEM\\", "C:\\WINDOWS\\SYSTEM32\\",
      "C:\\WINDOWS\\SYSTEM32\\DRIVERS\\", "C:\\WINDOWS\\INF\\",
      "C:\\SM\\SOURCE\\KALDORAN\\", "C:\\SM\\", "", "", ""}},
    {"SourcePathWithBackslash",
     "[Versions]\r\nsmoney2=C:\\SM\\\r\n",
     "[SourcePath]\r\nPath=SRC\\\r\n",
     {"C:\\WINDOWS\\", "C:\\WINDOWS\\SYSTEM\\", "C:\\WINDOWS\\SYSTEM32\\",
      "C:\\WINDOWS\\SYSTEM32\\DRIVERS\\", "C:\\WINDOWS\\INF\\",
      "C:\\SM\\SRC\\KALDORAN\\", "C:\\SM\\", "", "", ""}},
    {"StarMoneyWithoutSourcePath",
     "[Versions]\r\nsmoney2=C:\\SM\r\n",
     "[Other]\r\nPath=SOURCE\r\n",
     {"C:\\WINDOWS\\", "C:\\WINDOWS\\SYSTEM\\", "C:\\WINDOWS\\SYSTEM32\\",
      "C:\\WINDOWS\\SYSTEM32\\DRIVERS\\", "C:\\WINDOWS\\INF\\", "", "C:\\SM\\",
      "", "", ""}},
};

class DirectoryForNumberTest : public testing::TestWithParam<StarMoneySetup> {};

TEST_P(DirectoryForNumberTest, ResolvesEveryNumber) {
  const StarMoneySetup& setup = GetParam();
  TempMachine machine(PlatformKind::kWin95);
  // A null text leaves the file unwritten, which is a different case from a file that lacks the
  // key.
  if (setup.sversion)
    machine.WriteFile("C:\\WINDOWS\\SVERSION.INI", setup.sversion);
  if (setup.drvall) machine.WriteFile("C:\\SM\\DRVALL.INF", setup.drvall);
  RunContext& ctx = machine.Context();
  const int numbers[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, -1};
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(DirectoryForNumber(ctx, numbers[i]).str(),
              std::string(setup.expected[i]))
        << "number " << numbers[i];
  }
}

INSTANTIATE_TEST_SUITE_P(Machines, DirectoryForNumberTest,
                         testing::ValuesIn(kSetups),
                         [](const auto& info) { return info.param.name; });

TEST(DirectoryForNumber, ReadsStarMoneyAnewOnEveryCall) {
  TempMachine machine(PlatformKind::kWin95);
  RunContext& ctx = machine.Context();
  EXPECT_EQ(DirectoryForNumber(ctx, 6).str(), "");
  machine.WriteFile("C:\\WINDOWS\\SVERSION.INI",
                    "[Versions]\r\nsmoney2=C:\\SM\r\n");
  machine.WriteFile("C:\\SM\\DRVALL.INF", "[SourcePath]\r\nPath=A\r\n");
  EXPECT_EQ(DirectoryForNumber(ctx, 6).str(), "C:\\SM\\");
  EXPECT_EQ(DirectoryForNumber(ctx, 5).str(), "C:\\SM\\A\\KALDORAN\\");
  machine.WriteFile("C:\\SM\\DRVALL.INF", "[SourcePath]\r\nPath=B\r\n");
  EXPECT_EQ(DirectoryForNumber(ctx, 5).str(), "C:\\SM\\B\\KALDORAN\\");
  // DRVALL.INF still names B here; only smoney2 is gone. Number 5 must turn empty along with 6,
  // since its path is built on the StarMoney directory.
  machine.WriteFile("C:\\WINDOWS\\SVERSION.INI", "[Versions]\r\n");
  EXPECT_EQ(DirectoryForNumber(ctx, 5).str(), "");
  EXPECT_EQ(DirectoryForNumber(ctx, 6).str(), "");
}

// The value is a well-formed path, yet ### inside it makes both StarMoney numbers empty, just as a
// missing key would.
TEST(DirectoryForNumber, AValueHoldingTheAbsentMarkCountsAsAbsent) {
  TempMachine machine(PlatformKind::kWin95);
  machine.WriteFile("C:\\WINDOWS\\SVERSION.INI",
                    "[Versions]\r\nsmoney2=C:\\###\r\n");
  RunContext& ctx = machine.Context();
  EXPECT_EQ(DirectoryForNumber(ctx, 5).str(), "");
  EXPECT_EQ(DirectoryForNumber(ctx, 6).str(), "");
}

}  // namespace
}  // namespace kld

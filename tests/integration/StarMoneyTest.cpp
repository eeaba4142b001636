/*
 * Runs the install, the uninstall and the lookup of one card reader entry on a temporary machine,
 * then compares file text, log and error code. A test first writes SVERSION.INI, whose smoney2
 * entry leads to the folder, and DRVALL.INF in that folder. The calls reach the files through the
 * context and its stacked platforms, while the checks read the files straight from the temporary
 * machine. Expected texts are exact, CR LF line ends included.
 */
#include <gtest/gtest.h>

#include <string>

#include "integration/StarMoney.h"
#include "platform/testkit/FakeClock.h"
#include "platform/testkit/FaultInjectingPlatform.h"
#include "run/Messages.h"
#include "tests/common/TempMachine.h"

using namespace kld::integration;
using kld::run::kErrFileNotWritten;

namespace kld {
namespace {

using test::ContextOn;
using test::TempMachine;

constexpr const char* kLog = "C:\\WINDOWS\\setupkld.log";
constexpr const char* kDrvall = "C:\\SM\\DRVALL.INF";
constexpr const char* kCreader = "C:\\SM\\CREADER.INI";
// The log and INF checks compare bytes, so this must match what the install writes. The doubled
// backslashes are C++ escapes: the file holds 1=ct\SMA.
constexpr const char* kReaderLine =
    "3;KALDORAN;QUADRELLO;19980909;2;1=ct\\SMA;kaldoran\\Ifkldw16.dll";

// Stacks the platforms: the fault injector wraps the temporary machine, the fake clock wraps the
// injector, and the context runs on the clock. Members are initialised in the order they are
// declared, so temp, faults, platform and ctx must keep that order.
struct Machine {
  explicit Machine(PlatformKind kind = PlatformKind::kWin95)
      : temp(kind),
        faults(temp.Platform()),
        platform(faults),
        ctx(ContextOn(platform, temp.Context())) {
    ctx.platformKind = kind;
  }
  void WithStarMoney(const std::string& drvall) {
    temp.WriteFile("C:\\WINDOWS\\SVERSION.INI",
                   "[Versions]\r\nsmoney2=C:\\SM\r\n");
    temp.WriteFile(kDrvall, drvall);
  }
  // A missing log reads as an empty string, so a comparison with "" would not tell the two apart.
  std::string Log() { return temp.Exists(kLog) ? temp.ReadFile(kLog) : ""; }

  TempMachine temp;
  FaultInjectingPlatform faults;  // files in use
  FakeClockPlatform platform;
  RunContext ctx;
};

// Holds a foreign reader line that must survive, and under [Old] a line with "Quadrello" in mixed
// case that must go: our lines are found in any section, whatever their letter case.
const std::string kOriginal =
    "[SourcePath]\r\nPath=SOURCE\r\n"
    "[CardReader]\r\n1;OTHER;READER;1;2;x\r\n"
    "[Old]\r\nold entry for Quadrello\r\n";

TEST(StarMoney, InstallPutsOneReaderLineBelowCardReader) {
  Machine m;
  m.WithStarMoney(kOriginal);
  // The new line stands directly below the [CardReader] heading, ahead of the readers already
  // there.
  const std::string installed = std::string(
                                    "[SourcePath]\r\nPath=SOURCE\r\n"
                                    "[CardReader]\r\n") +
                                kReaderLine +
                                "\r\n1;OTHER;READER;1;2;x\r\n"
                                "[Old]\r\n";
  EXPECT_TRUE(StarMoneyInstall(m.ctx));
  EXPECT_EQ(m.temp.ReadFile(kDrvall), installed);
  // The second install takes out the line of the first and puts it back, so the text stays the
  // same and no line is doubled.
  EXPECT_TRUE(StarMoneyInstall(m.ctx));
  EXPECT_EQ(m.temp.ReadFile(kDrvall), installed);
  EXPECT_FALSE(m.temp.Exists(kCreader));
  EXPECT_EQ(m.Log(), "STARMONEY_INSTALL\r\nSTARMONEY_INSTALL\r\n");
}

TEST(StarMoney, InstallWithoutCardReaderSectionOnlyRemovesOurLines) {
  Machine m;
  // With no [CardReader] heading there is no place for the reader line, yet the call still
  // succeeds.
  m.WithStarMoney("[A]\r\nquadrello\r\nb\r\n");
  EXPECT_TRUE(StarMoneyInstall(m.ctx));
  EXPECT_EQ(m.temp.ReadFile(kDrvall), "[A]\r\nb\r\n");
}

TEST(StarMoney, UninstallCleansDrvallAndCreader) {
  Machine m;
  m.WithStarMoney(kOriginal);
  ASSERT_TRUE(StarMoneyInstall(m.ctx));
  // Written after the install, because the install does not create this file. Our reader has both
  // a key under [CardReader] and a section of its own; OTHER has the same pair as a control.
  m.temp.WriteFile(
      kCreader,
      "[CardReader]\r\nKALDORAN QUADRELLO=1\r\nOTHER=2\r\n"
      "[KALDORAN QUADRELLO]\r\nPort=COM2\r\n[OTHER]\r\nPort=1\r\n");

  EXPECT_TRUE(StarMoneyUninstall(m.ctx));

  // The uninstall does not restore kOriginal: the line under [Old] that the install removed stays
  // away.
  EXPECT_EQ(m.temp.ReadFile(kDrvall),
            "[SourcePath]\r\nPath=SOURCE\r\n[CardReader]\r\n"
            "1;OTHER;READER;1;2;x\r\n[Old]\r\n");
  Platform& p = m.temp.Platform();
  EXPECT_EQ(
      p.ProfileGet(kCreader, "CardReader", "KALDORAN QUADRELLO", "-", 250),
      "-");
  EXPECT_EQ(p.ProfileGet(kCreader, "KALDORAN QUADRELLO", "Port", "-", 250),
            "-");
  EXPECT_EQ(p.ProfileGet(kCreader, "CardReader", "OTHER", "-", 250), "2");
  EXPECT_EQ(p.ProfileGet(kCreader, "OTHER", "Port", "-", 250), "1");
}

struct NotFound {
  const char* name;
  const char* sversion;  // nullptr = no SVERSION.INI
  // Path that FindStarMoney hands back even when it returns false; the log names the same one.
  const char* tested;
};

class StarMoneyNotFound : public testing::TestWithParam<NotFound> {};

TEST_P(StarMoneyNotFound, BothOperationsLogTheTestedPathAndChangeNothing) {
  Machine m;
  if (GetParam().sversion)
    m.temp.WriteFile("C:\\WINDOWS\\SVERSION.INI", GetParam().sversion);
  CountedString path;
  EXPECT_FALSE(FindStarMoney(m.ctx, path));
  EXPECT_EQ(path.str(), GetParam().tested);
  EXPECT_FALSE(StarMoneyInstall(m.ctx));
  EXPECT_FALSE(StarMoneyUninstall(m.ctx));
  const std::string line =
      std::string("  Starmoney not found: ") + GetParam().tested + "\r\n";
  // Three calls give three not-found lines. The first comes from FindStarMoney alone and so has no
  // operation heading above it.
  EXPECT_EQ(m.Log(), line + "STARMONEY_INSTALL\r\n" + line +
                         "STARMONEY_UNINSTALL\r\n" + line);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StarMoneyNotFound,
    testing::Values(NotFound{"NoEntry", nullptr, "\\DRVALL.INF"},
                    NotFound{"FolderWithoutDrvall",
                             "[Versions]\r\nsmoney2=C:\\NOPE\\\r\n",
                             "C:\\NOPE\\DRVALL.INF"}),
    [](const auto& info) { return info.param.name; });

// Kept whole, and not passed off as done: the run records the file it could
// not write.
TEST(StarMoney, AFailedSaveKeepsTheOldFilesWholeAndIsRecorded) {
  Machine m;
  m.WithStarMoney(kOriginal);
  // A successful uninstall would remove this section, so finding it unchanged shows that a failed
  // DRVALL.INF save also leaves CREADER.INI alone.
  const std::string creader = "[KALDORAN QUADRELLO]\r\nPort=COM2\r\n";
  m.temp.WriteFile(kCreader, creader);
  // The new text is written beside the file first; block that.
  m.faults.HoldInUse("C:\\SM\\DRVALL.IN$");
  EXPECT_FALSE(StarMoneyInstall(m.ctx));
  EXPECT_FALSE(StarMoneyUninstall(m.ctx));
  EXPECT_EQ(m.temp.ReadFile(kDrvall), kOriginal);
  EXPECT_EQ(m.temp.ReadFile(kCreader), creader);
  EXPECT_EQ(
      m.Log(),
      "STARMONEY_INSTALL\r\n  ERROR: cannot edit C:\\SM\\DRVALL.INF\r\n"
      "STARMONEY_UNINSTALL\r\n  ERROR: cannot edit C:\\SM\\DRVALL.INF\r\n");
  EXPECT_EQ(m.ctx.runErrorCode, kErrFileNotWritten);
}

}  // namespace
}  // namespace kld

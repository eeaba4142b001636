#include <gtest/gtest.h>

#include "support/FileHelpers.h"
#include "support/SystemFacts.h"
#include "tests/common/TempMachine.h"

namespace kld {
namespace {

TEST(SystemFactsTest, MachineFactsFromTheHost) {
  struct Case {
    PlatformKind kind;
  } cases[] = {
      {PlatformKind::kWin31}, {PlatformKind::kWin95}, {PlatformKind::kWinNT}};
  for (const Case& c : cases) {
    test::TempMachine machine(c.kind);
    RunContext& ctx = machine.Context();
    EXPECT_EQ(ctx.programDir.str(), "C:\\SETUP\\");
    EXPECT_EQ(ctx.windowsDir.str(), "C:\\WINDOWS\\");
    EXPECT_EQ(GetPlatformKind(ctx.platform, ctx.windowsDir), c.kind)
        << static_cast<int>(c.kind);
  }
}

TEST(SystemFactsTest, VersionTextOfAFileWithoutVersionInformation) {
  test::TempMachine machine;
  RunContext& ctx = machine.Context();
  const CountedString krnl = "C:\\WINDOWS\\SYSTEM\\KRNL386.EXE";
  EXPECT_EQ(FileVersionText(ctx.platform, krnl).str(), "");
  machine.WriteFile(krnl.str(), "MZ no resources here");
  ASSERT_TRUE(SetFileStamp(ctx.platform, krnl, 0x268611A0u));  // 02:13
  EXPECT_EQ(FileVersionText(ctx.platform, krnl).str(), "2.13");
  ASSERT_TRUE(SetFileStamp(ctx.platform, krnl, 0x26867000u | 5 << 5));
  EXPECT_EQ(FileVersionText(ctx.platform, krnl).str(), "14.05");
}

}  // namespace
}  // namespace kld

#include <gtest/gtest.h>

#include "platform/testkit/FakeClock.h"
#include "support/Launch.h"
#include "tests/support/StubPlatform.h"

namespace kld {
namespace {

TEST(LaunchTest, RunProgramPassesTheLineShownNormally) {
  test::StubPlatform stub;
  EXPECT_EQ(RunProgram(stub, "kldreg32.exe inst"), 33u);
  ASSERT_EQ(stub.started.size(), 1u);
  EXPECT_EQ(stub.started[0].first, "kldreg32.exe inst");
  EXPECT_EQ(stub.started[0].second, 5);

  stub.startResult = 2;
  EXPECT_EQ(RunProgram(stub, "missing.exe"), 2u);
  EXPECT_EQ(RunProgram(stub, std::string(254, 'a')), 2u);
  EXPECT_EQ(stub.started.size(), 3u);
  // 255 characters do not fit with the NUL: nothing is started.
  EXPECT_LE(RunProgram(stub, std::string(255, 'a')), 31u);
  EXPECT_EQ(stub.started.size(), 3u);
}

TEST(LaunchTest, AProgramPathWithABlankIsQuoted) {
  struct Case {
    const char* program;
    const char* arguments;
    const char* line;
  } cases[] = {
      {"C:\\WINDOWS\\kldreg32.exe", "inst", "C:\\WINDOWS\\kldreg32.exe inst"},
      {"C:\\MY WIN\\kldreg32.exe", "inst", "\"C:\\MY WIN\\kldreg32.exe\" inst"},
      {"C:\\MY\tWIN\\X.EXE", "a b", "\"C:\\MY\tWIN\\X.EXE\" a b"},
      {"kldreg32.exe", "", "kldreg32.exe "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CommandLine(c.program, c.arguments).str(), c.line) << c.program;
  }
  EXPECT_EQ(QuotedProgram("C:\\MY WIN\\setupkld.exe").str(),
            "\"C:\\MY WIN\\setupkld.exe\"");
  EXPECT_EQ(QuotedProgram("C:\\WINDOWS\\setupkld.exe").str(),
            "C:\\WINDOWS\\setupkld.exe");
  // Quoted past 254 characters, the line is one that RunProgram refuses
  // rather than a cut one that starts another program.
  test::StubPlatform stub;
  const std::string longDir = "C:\\" + std::string(238, 'W') + " X\\";
  EXPECT_EQ(RunProgram(stub, CommandLine(longDir + "kldreg32.exe", "inst")),
            0u);
  EXPECT_TRUE(stub.started.empty());
}

TEST(LaunchTest, PumpMessagesEmptiesTheQueue) {
  test::StubPlatform stub;
  PumpMessages(stub);
  EXPECT_EQ(stub.pumped, 0);
  stub.queued = 7;
  PumpMessages(stub);
  EXPECT_EQ(stub.pumped, 7);
  EXPECT_EQ(stub.queued, 0);
}

TEST(LaunchTest, DelayWaitsItsTimeWhileServingMessages) {
  struct Case {
    int32_t ms;
    uint32_t start;
    uint64_t waited;
  } cases[] = {
      {0, 1000, 0},
      {-5, 1000, 0},
      {500, 1000, 500},
      {1, 1000, 1},
      {1000, 0xFFFFFF00u, 1000},  // the tick count wraps to 0 meanwhile
      {1000, 0x7FFFFF00u, 1000},  // and past the sign bit
  };
  for (const Case& c : cases) {
    test::StubPlatform stub;
    FakeClockPlatform clock(stub, c.start);
    int pumpedDuringWaits = 0;
    clock.onWait = [&](uint32_t) {
      stub.queued = 2;  // messages arrive while waiting
      ++pumpedDuringWaits;
    };
    stub.queued = 3;
    Delay(clock, c.ms);
    EXPECT_EQ(clock.TotalWaited(), c.waited) << c.ms;
    EXPECT_GE(clock.Now() - c.start, c.waited) << c.ms;
    if (c.waited == 0) {
      EXPECT_EQ(stub.pumped, 0) << c.ms;  // returns at once, no dispatch
    } else {
      EXPECT_GE(stub.pumped, 3) << c.ms;
    }
  }
}

TEST(LaunchTest, DelayReturnsAtTheDeadlineWhenTimePassesOutsideIt) {
  test::StubPlatform stub;
  FakeClockPlatform clock(stub, 5000);
  // Every wait lasts 100 ms more than asked (a slow backend): Delay still
  // returns once the deadline has passed, and asks only for what is left.
  clock.onWait = [&](uint32_t) { clock.Advance(100); };
  Delay(clock, 250);
  EXPECT_EQ(clock.Waits(), std::vector<uint32_t>({250}));
  EXPECT_GE(clock.Now(), 5250u);
}

}  // namespace
}  // namespace kld

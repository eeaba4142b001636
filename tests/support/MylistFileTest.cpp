/*
 * Checks how TStringList loads from and saves to files on a temporary machine, and which Excpt
 * message each kind of failure raises. SaveToFile writes straight into the target, so a full disk
 * leaves a cut file behind. SaveToFileReplacing goes through a work file beside the target, so a
 * failure leaves the old contents whole.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/testkit/FaultInjectingPlatform.h"
#include "support/Excpt.h"
#include "support/Mylist/Mylist.h"
#include "tests/common/TempMachine.h"

namespace kld {
namespace {

// Returns "" when nothing was raised, so a call that wrongly succeeds also fails the comparison.
// Exceptions of other types pass through to GoogleTest.
std::string RaisedBy(const std::function<void()>& action) {
  try {
    action();
  } catch (const Excpt& e) {
    return e.Message().str();
  }
  return "";
}

class MylistFileTest : public ::testing::Test {
 protected:
  test::TempMachine machine;
  Platform& platform = machine.Platform();
  const std::string inf = "C:\\WINDOWS\\SYSTEM\\SETUP.INF";
};

TEST_F(MylistFileTest, LoadEditSaveRoundTrip) {
  // The second line ends in a bare LF and the last has no line end. Saving puts CR LF after all
  // three.
  machine.WriteFile(inf, "[pointing.device]\r\nps2mouse=x\nlast");
  TStringList list;
  list.LoadFromFile(platform, inf);
  ASSERT_EQ(list.Count(), 3);
  list.Put(1, "kldms=y");
  list.SaveToFile(platform, inf);
  EXPECT_EQ(machine.ReadFile(inf), "[pointing.device]\r\nkldms=y\r\nlast\r\n");

  TStringList empty;
  empty.SaveToFile(platform, "C:\\WINDOWS\\EMPTY.INF");
  EXPECT_TRUE(machine.Exists("C:\\WINDOWS\\EMPTY.INF"));
  EXPECT_EQ(machine.ReadFile("C:\\WINDOWS\\EMPTY.INF"), "");
}

TEST_F(MylistFileTest, OpenCreateAndWriteErrors) {
  TStringList list;
  EXPECT_EQ(RaisedBy([&] { list.LoadFromFile(platform, "C:\\ABSENT.INF"); }),
            "OpenError");
  list.Add("x");
  EXPECT_EQ(RaisedBy([&] { list.SaveToFile(platform, "C:\\NODIR\\A.INF"); }),
            "CreateError");
  // With the "x" line this makes 3 + 30 * 202 = 6063 bytes, well past the 1000 that the disk
  // takes.
  for (int i = 0; i < 30; ++i) list.Add(std::string(200, 'w'));
  // A disk that fills up after 1000 bytes written.
  FaultInjectingPlatform full(platform);
  full.FillDiskAfter(1000);
  EXPECT_EQ(RaisedBy([&] { list.SaveToFile(full, inf); }), "WriteError");
  EXPECT_EQ(machine.ReadFile(inf).size(), 1000u);
  // The file was closed on the way out: it can be removed.
  EXPECT_TRUE(platform.DosDelete(platform.CpAnsiToOem(inf)));
}

TEST_F(MylistFileTest, SaveReplacingKeepsTheOldFileWholeOnFailure) {
  machine.WriteFile(inf, "old\r\n");
  TStringList list;
  for (int i = 0; i < 30; ++i) list.Add(std::string(200, 'n'));
  // A disk that fills up after 1000 bytes written.
  FaultInjectingPlatform full(platform);
  full.FillDiskAfter(1000);
  EXPECT_EQ(RaisedBy([&] { list.SaveToFileReplacing(full, inf); }),
            "WriteError");
  EXPECT_EQ(machine.ReadFile(inf), "old\r\n");
  EXPECT_FALSE(machine.Exists("C:\\WINDOWS\\SYSTEM\\SETUP.IN$"));

  list.SaveToFileReplacing(platform, inf);
  // Each line is 200 characters plus CR LF. The same list saves completely here, so the failed
  // attempt did not damage it.
  EXPECT_EQ(machine.ReadFile(inf).size(), 30u * 202u);
  EXPECT_FALSE(machine.Exists("C:\\WINDOWS\\SYSTEM\\SETUP.IN$"));

  // A file in use cannot be replaced: it stays as it was, and no temp file
  // is left beside it.
  TStringList one;
  one.Add("new");
  machine.WriteFile("C:\\WINDOWS\\BUSY.INF", "busy\r\n");
  FileHandle held = platform.DosOpen("C:\\WINDOWS\\BUSY.INF", 16);
  // Without the open handle the replace would simply succeed and prove nothing.
  ASSERT_GE(held, 0);
  std::string error = RaisedBy(
      [&] { one.SaveToFileReplacing(platform, "C:\\WINDOWS\\BUSY.INF"); });
  platform.DosClose(held);
  // A target that cannot be replaced is reported with the same message as one that cannot be
  // created, not as a write error.
  EXPECT_EQ(error, "CreateError");
  EXPECT_EQ(machine.ReadFile("C:\\WINDOWS\\BUSY.INF"), "busy\r\n");
  EXPECT_FALSE(machine.Exists("C:\\WINDOWS\\BUSY.IN$"));
}

}  // namespace
}  // namespace kld

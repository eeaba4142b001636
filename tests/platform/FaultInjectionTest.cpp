// The fault injector: counts the chosen file operations, fails the Nth once
// or from then on, writes short; a sweep over N finds every failure path.
#include <gtest/gtest.h>

#include <string>

#include "platform/testkit/FaultInjection.h"
#include "tests/common/TempMachine.h"

namespace kld {
namespace {

// A small file operation of the kind the setup program does: copy a file
// to a temporary name, then put it in place.
bool CopyInPlace(Platform& p, const std::string& from, const std::string& to) {
  FileHandle in = p.DosOpen(from, 0);
  if (in < 0) return false;
  FileHandle out = p.DosCreate(to + ".TMP");
  if (out < 0) {
    p.DosClose(in);
    return false;
  }
  char buffer[4];
  bool ok = true;
  while (true) {
    int32_t n = p.DosRead(in, buffer, sizeof buffer);
    if (n < 0) ok = false;
    if (n <= 0) break;
    if (p.DosWrite(out, buffer, n) != n) {
      ok = false;
      break;
    }
  }
  p.DosClose(in);
  p.DosClose(out);
  if (ok) ok = p.DosReplace(to + ".TMP", to);
  if (!ok) static_cast<void>(p.DosDelete(to + ".TMP"));  // best effort
  return ok;
}

TEST(FaultInjection, SweepFailsEachOperationInTurnUntilNoneIsLeft) {
  test::TempMachine machine;
  machine.WriteFile("C:\\SRC.TXT", "0123456789");
  {
    // One clean run: open, create, four reads, three writes, replace.
    FaultInjectionPlatform counting(machine.Platform());
    ASSERT_TRUE(CopyInPlace(counting, "C:\\SRC.TXT", "C:\\DST.TXT"));
    EXPECT_EQ(counting.Count(), 10u);
    EXPECT_FALSE(counting.Fired());
  }
  uint64_t n = 1;
  for (; n < 100; ++n) {
    machine.WriteFile("C:\\DST.TXT", "old");
    FaultInjectionPlatform faulty(machine.Platform());
    faulty.FailAt(n);
    bool ok = CopyInPlace(faulty, "C:\\SRC.TXT", "C:\\DST.TXT");
    if (!faulty.Fired()) {
      EXPECT_TRUE(ok);
      EXPECT_EQ(machine.ReadFile("C:\\DST.TXT"), "0123456789");
      break;
    }
    EXPECT_EQ(faulty.Faults(), 1u);
    EXPECT_FALSE(ok) << "fault " << n;
    // The old file stays whole and nothing is left behind.
    EXPECT_EQ(machine.ReadFile("C:\\DST.TXT"), "old") << "fault " << n;
    EXPECT_FALSE(machine.Exists("C:\\DST.TXT.TMP")) << "fault " << n;
  }
  EXPECT_EQ(n, 11u);
}

TEST(FaultInjection, MaskPersistenceAndShortWrites) {
  test::TempMachine machine;
  machine.WriteFile("C:\\F.TXT", "x");
  FaultInjectionPlatform faulty(machine.Platform());
  faulty.SetMask(FaultOp::kWrite);
  faulty.FailAt(2, /*persistent=*/true);
  FileHandle h = faulty.DosCreate("C:\\F.TXT");  // not counted
  ASSERT_GE(h, 0);
  EXPECT_EQ(faulty.DosWrite(h, "ab", 2), 2);
  EXPECT_EQ(faulty.DosWrite(h, "cd", 2), -1);
  EXPECT_EQ(faulty.DosSeek(h, 0, SeekFrom::kStart), 0);  // not counted
  EXPECT_EQ(faulty.DosWrite(h, "ef", 2), -1);
  EXPECT_EQ(faulty.Count(), 3u);
  EXPECT_EQ(faulty.Faults(), 2u);

  faulty.ShortWriteAt(1, /*persistent=*/true);
  EXPECT_EQ(faulty.DosWrite(h, "123456", 6), 3);
  EXPECT_EQ(faulty.DosWrite(h, "78", 2), 0);  // the disk stays full
  faulty.Disarm();
  EXPECT_EQ(faulty.DosWrite(h, "9", 1), 1);
  faulty.DosClose(h);
  EXPECT_EQ(machine.ReadFile("C:\\F.TXT"), "1239");

  faulty.SetMask(FaultOp::kOpen | FaultOp::kDelete);
  faulty.SetOpenError(DosError::kSharingViolation);
  faulty.FailAt(1);
  EXPECT_EQ(faulty.DosOpen("C:\\F.TXT", 0), -DosError::kSharingViolation);
  EXPECT_TRUE(faulty.DosDelete("C:\\F.TXT"));  // only the first one failed
}

}  // namespace
}  // namespace kld

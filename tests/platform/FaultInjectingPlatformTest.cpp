// The fault injector: counts the chosen kinds of call, fails the Nth once
// or from then on, writes short; a sweep over N finds every failure path.
// Beside it the other faults of a machine: a full disk, files in use, a
// failure raised from a profile read.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/testkit/FaultInjectingPlatform.h"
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
    FaultInjectingPlatform counting(machine.Platform());
    ASSERT_TRUE(CopyInPlace(counting, "C:\\SRC.TXT", "C:\\DST.TXT"));
    EXPECT_EQ(counting.Count(), 10u);
    EXPECT_FALSE(counting.Fired());
  }
  uint64_t n = 1;
  for (; n < 100; ++n) {
    machine.WriteFile("C:\\DST.TXT", "old");
    FaultInjectingPlatform faulty(machine.Platform());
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
  FaultInjectingPlatform faulty(machine.Platform());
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

// The writing services beside the file operations take part only when the
// mask names them, so that a sweep over file operations keeps its count.
TEST(FaultInjection, WritingServicesAreCountedOnlyInTheirMask) {
  test::TempMachine machine;
  machine.WriteFile("C:\\F.TXT", "x");
  FaultInjectingPlatform faulty(machine.Platform());
  EXPECT_TRUE(faulty.ProfilePut("C:\\WINDOWS\\WIN.INI", "S", "K", "1"));
  EXPECT_EQ(faulty.Count(), 0u);

  faulty.SetMask(FaultOp::kServices);
  faulty.FailAt(2, /*persistent=*/true);
  EXPECT_TRUE(faulty.ProfilePut("C:\\WINDOWS\\WIN.INI", "S", "K", "2"));
  FileHandle h = faulty.DosOpen("C:\\F.TXT", DosMode::kReadWrite);
  ASSERT_GE(h, 0);  // not counted
  EXPECT_FALSE(faulty.DosSetStamp(h, 0x268611A0));
  EXPECT_EQ(faulty.LzCopy(1, h), -1);
  EXPECT_FALSE(faulty.DosQueueReplaceAtRestart("C:\\F.TXT", "C:\\G.TXT"));
  EXPECT_FALSE(faulty.ProfilePut("C:\\WINDOWS\\WIN.INI", "S", "K", "3"));
  faulty.DosClose(h);
  EXPECT_EQ(faulty.Count(), 5u);
  EXPECT_EQ(faulty.Faults(), 4u);
  EXPECT_EQ(std::string(faulty.FirstHit().op), "set-stamp");
  EXPECT_EQ(faulty.FirstHit().path, "C:\\F.TXT");
  // The write that failed never reached the file.
  EXPECT_EQ(
      machine.Platform().ProfileGet("C:\\WINDOWS\\WIN.INI", "S", "K", "", 250),
      "2");
}

// The trace holds every call of every kind in order with its path, counted
// or not; the hook before each gets its running number over all kinds.
TEST(FaultInjection, TraceNamesEachCallAndItsPath) {
  test::TempMachine machine;
  FaultInjectingPlatform traced(machine.Platform());
  traced.KeepTrace();
  std::vector<uint64_t> numbers;
  traced.beforeCall = [&](uint64_t n) { numbers.push_back(n); };
  FileHandle h = traced.DosCreate("C:\\A.TXT");
  ASSERT_GE(h, 0);
  traced.DosWrite(h, "ab", 2);
  traced.DosSetStamp(h, 0x268611A0);
  traced.DosClose(h);
  traced.DosRename("C:\\A.TXT", "C:\\B.TXT");
  traced.ProfilePut("C:\\WINDOWS\\WIN.INI", "S", "K", "v");
  std::vector<std::string> trace;
  for (const TracedOp& op : traced.Trace())
    trace.push_back(std::string(op.op) + " " + op.path);
  EXPECT_EQ(trace, (std::vector<std::string>{
                       "create C:\\A.TXT", "write C:\\A.TXT",
                       "set-stamp C:\\A.TXT", "rename C:\\A.TXT -> C:\\B.TXT",
                       "profile-put C:\\WINDOWS\\WIN.INI"}));
  EXPECT_EQ(traced.Trace()[2].kind, FaultOp::kSetStamp);
  EXPECT_EQ(numbers, (std::vector<uint64_t>{1, 2, 3, 4, 5}));
  // The default mask counts the file operations only.
  EXPECT_EQ(traced.Count(), 3u);
}

// A disk that fills up: each write gets the room that is left.
TEST(FaultInjection, AFullDiskTakesOnlyTheRoomLeft) {
  test::TempMachine machine;
  FaultInjectingPlatform full(machine.Platform());
  full.FillDiskAfter(5);
  FileHandle h = full.DosCreate("C:\\F.TXT");
  ASSERT_GE(h, 0);
  EXPECT_EQ(full.DosWrite(h, "abc", 3), 3);
  EXPECT_EQ(full.DosWrite(h, "defg", 4), 2);
  EXPECT_EQ(full.DosWrite(h, "h", 1), 0);
  full.DosClose(h);
  EXPECT_EQ(machine.ReadFile("C:\\F.TXT"), "abcde");
}

// A file another program holds: only an open that lets everyone in gets
// past; what would change the file fails, and none of it is counted.
TEST(FaultInjection, AFileHeldInUseRefusesWhatWouldChangeIt) {
  test::TempMachine machine;
  machine.WriteFile("C:\\WINDOWS\\IF.DLL", "old");
  machine.WriteFile("C:\\WINDOWS\\NEW.DLL", "new");
  FaultInjectingPlatform held(machine.Platform());
  held.HoldInUse("c:\\windows\\if.dll");
  EXPECT_EQ(held.DosOpen("C:\\WINDOWS\\IF.DLL", DosMode::kDenyAll),
            -DosError::kSharingViolation);
  EXPECT_EQ(held.DosOpen("C:\\WINDOWS\\IF.DLL", DosMode::kDenyWrite),
            -DosError::kSharingViolation);
  EXPECT_EQ(held.DosCreate("C:\\WINDOWS\\IF.DLL"), -DosError::kAccessDenied);
  EXPECT_FALSE(held.DosDelete("C:\\WINDOWS\\IF.DLL"));
  EXPECT_FALSE(held.DosRename("C:\\WINDOWS\\IF.DLL", "C:\\WINDOWS\\X.DLL"));
  EXPECT_FALSE(held.DosReplace("C:\\WINDOWS\\NEW.DLL", "C:\\WINDOWS\\IF.DLL"));
  EXPECT_EQ(held.Count(), 0u);
  FileHandle shared = held.DosOpen("C:\\WINDOWS\\IF.DLL", DosMode::kDenyNone);
  EXPECT_GE(shared, 0);
  held.DosClose(shared);
  EXPECT_EQ(machine.ReadFile("C:\\WINDOWS\\IF.DLL"), "old");

  held.Release("C:\\WINDOWS\\IF.DLL");
  EXPECT_TRUE(held.DosReplace("C:\\WINDOWS\\NEW.DLL", "C:\\WINDOWS\\IF.DLL"));
  EXPECT_EQ(machine.ReadFile("C:\\WINDOWS\\IF.DLL"), "new");
}

// A failure raised from a profile read leaves the layer as an exception,
// as one raised inside a step of the run does.
TEST(FaultInjection, AProfileReadCanRaiseAFailure) {
  test::TempMachine machine;
  FaultInjectingPlatform faulty(machine.Platform());
  std::vector<std::string> keys;
  faulty.onProfileGet = [&](const std::string& key) {
    keys.push_back(key);
    if (key == "Version") throw std::runtime_error("disk gone");
  };
  EXPECT_EQ(
      faulty.ProfileGet("C:\\WINDOWS\\WIN.INI", "KLDSCARD", "SCN", "none", 250),
      "none");
  EXPECT_THROW(
      faulty.ProfileGet("C:\\WINDOWS\\WIN.INI", "KLDSCARD", "Version", "", 250),
      std::runtime_error);
  EXPECT_EQ(keys, (std::vector<std::string>{"SCN", "Version"}));
}

}  // namespace
}  // namespace kld

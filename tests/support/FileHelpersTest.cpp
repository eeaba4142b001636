/*
 * Runs the file helpers, ScopedFile and CopyFileReplacing on temporary machines whose DOS paths
 * lead to real host files. A test typically sets up files through the machine, calls a helper
 * through the Platform interface, then reads the result back from the host side. Where the number
 * or size of service calls matters, a counting platform is put between helper and machine and
 * passes calls on while it records them. Fault platforms sit in the same place to make a chosen
 * read, write, create or replace fail. A count of open handles back at 0 shows that a helper
 * closed what it opened, on its failing paths too.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/testkit/FaultInjectingPlatform.h"
#include "platform/testkit/ForwardingPlatform.h"
#include "support/FileHelpers.h"
#include "support/ScopedFile.h"
#include "tests/common/TempMachine.h"

namespace kld {
namespace {

// Counts what the helpers ask of the file services.
class CountingPlatform : public ForwardingPlatform {
 public:
  using ForwardingPlatform::ForwardingPlatform;
  int32_t DosRead(FileHandle file, void* buffer, int32_t count) override {
    int32_t got = inner_.DosRead(file, buffer, count);
    // Reads are recorded by what they returned, writes by what was asked, so a short or failed
    // read shows up in the list as such.
    reads.push_back(got);
    return got;
  }
  int32_t DosWrite(FileHandle file, const void* buffer,
                   int32_t count) override {
    writes.push_back(count);
    return inner_.DosWrite(file, buffer, count);
  }
  FileHandle DosOpen(const std::string& path, int mode) override {
    FileHandle h = inner_.DosOpen(path, mode);
    // A negative result is an error code, not a handle, so it does not count as open.
    if (h >= 0) ++open;
    return h;
  }
  FileHandle DosCreate(const std::string& path) override {
    FileHandle h = inner_.DosCreate(path);
    if (h >= 0) ++open;
    return h;
  }
  bool DosFindFirst(const std::string& pattern, uint8_t mask,
                    FoundEntry& found) override {
    ++looks;
    return inner_.DosFindFirst(pattern, mask, found);
  }
  int32_t DosAttributes(const std::string& path) override {
    ++looks;
    return inner_.DosAttributes(path);
  }
  bool DosClose(FileHandle file) override {
    // Attempts are counted even when the close fails, while `open` falls only on success. A second
    // close of the same handle is therefore visible in closeCalls although `open` may look right.
    ++closeCalls;
    bool closed = inner_.DosClose(file);
    if (closed) --open;
    return closed;
  }
  std::vector<int32_t> reads, writes;
  int open = 0;  // handles open right now
  int closeCalls = 0;
  int looks = 0;  // find-first and attribute looks
};

class FileHelpersTest : public ::testing::Test {
 protected:
  // Must stay declared before `platform`, which is bound to it during construction. GoogleTest
  // builds a new fixture for each test, so no files carry over.
  test::TempMachine machine;
  Platform& platform = machine.Platform();

  // Sets DOS attributes from the host side through an extended attribute holding a hex string.
  // Returns false where the file system does not support these, which the caller turns into a
  // skip.
  bool SetDosAttributes(const std::string& path, const char* value) {
    return setxattr(machine.HostPath(path).c_str(), "user.DOSATTRIB", value,
                    std::strlen(value), 0) == 0;
  }
};

TEST_F(FileHelpersTest, ExistsSeesNormalAndReadOnlyFilesOnly) {
  machine.WriteFile("C:\\T\\NORMAL.TXT", "n");
  machine.WriteFile("C:\\T\\RDONLY.TXT", "r");
  chmod(machine.HostPath("C:\\T\\RDONLY.TXT").c_str(), 0444);
  // The leading dot alone makes this file hidden to the helpers; no attribute is set on it.
  machine.WriteFile("C:\\T\\.HIDDEN", "h");
  EXPECT_TRUE(FileExists(platform, "C:\\T\\NORMAL.TXT"));
  EXPECT_TRUE(FileExists(platform, "c:\\t\\normal.txt"));
  EXPECT_TRUE(FileExists(platform, "C:\\T\\RDONLY.TXT"));
  EXPECT_TRUE(FileExists(platform, "C:\\T\\*.TXT"));
  EXPECT_FALSE(FileExists(platform, "C:\\T\\.HIDDEN"));
  EXPECT_FALSE(FileExists(platform, "C:\\T"));
  EXPECT_FALSE(FileExists(platform, "C:\\T\\ABSENT.TXT"));
  EXPECT_TRUE(DirExists(platform, "C:\\T\\"));
  EXPECT_FALSE(DirExists(platform, "C:\\T\\NORMAL.TXT"));

  machine.WriteFile("C:\\T\\HIDDEN.SYS", "h");
  machine.WriteFile("C:\\T\\SYSTEM.SYS", "s");
  // Hidden is 0x2 and system is 0x4. The checks above have already run by now, so a skip loses
  // only the three below.
  if (!SetDosAttributes("C:\\T\\HIDDEN.SYS", "0x2") ||
      !SetDosAttributes("C:\\T\\SYSTEM.SYS", "0x4")) {
    GTEST_SKIP() << "no user attributes on this file system";
  }
  EXPECT_FALSE(FileExists(platform, "C:\\T\\HIDDEN.SYS"));
  EXPECT_FALSE(FileExists(platform, "C:\\T\\SYSTEM.SYS"));
  EXPECT_EQ(FileStamp(platform, "C:\\T\\SYSTEM.SYS"), -1);
}

// Stamps and sizes use -1 for "no such file", which keeps an empty file's size of 0 distinct from
// a missing one. The read-only file shows that setting a stamp needs write access.
TEST_F(FileHelpersTest, StampsAndSizes) {
  machine.WriteFile("C:\\T\\A.DLL", "0123456789");
  machine.WriteFile("C:\\T\\EMPTY", "");
  machine.WriteFile("C:\\T\\RO.DLL", "x");
  chmod(machine.HostPath("C:\\T\\RO.DLL").c_str(), 0444);

  EXPECT_TRUE(SetFileStamp(platform, "C:\\T\\A.DLL", 0x268611A0u));
  EXPECT_EQ(FileStamp(platform, "C:\\T\\A.DLL"), 0x268611A0);
  EXPECT_FALSE(SetFileStamp(platform, "C:\\T\\ABSENT.DLL", 0x268611A0u));
  EXPECT_FALSE(SetFileStamp(platform, "C:\\T\\RO.DLL", 0x268611A0u));
  EXPECT_EQ(FileStamp(platform, "C:\\T\\ABSENT.DLL"), -1);

  EXPECT_EQ(FileSizeOf(platform, "C:\\T\\A.DLL"), 10);
  EXPECT_EQ(FileSizeOf(platform, "C:\\T\\EMPTY"), 0);
  EXPECT_EQ(FileSizeOf(platform, "C:\\T\\ABSENT"), -1);
}

TEST_F(FileHelpersTest, HandlesRenameAndRemove) {
  // Nothing has created C:\T in this test, so the error is about the path. With the folder there,
  // a missing file gives kFileNotFound instead, as the ScopedFile test expects.
  EXPECT_EQ(FileOpenHandle(platform, "C:\\T\\NONE.TXT", 0),
            -DosError::kPathNotFound);
  EXPECT_LT(FileCreateHandle(platform, "C:\\NODIR\\X.TXT"), 0);
  machine.WriteFile("C:\\A\\OLD.TXT", "old");
  machine.WriteFile("C:\\A\\TAKEN.TXT", "taken");
  // Only here so that the folder C:\B exists for the rename across folders below.
  machine.WriteFile("C:\\B\\KEEP.TXT", "");
  // Renaming onto an existing name is refused, not treated as a replace, and both files must keep
  // their contents.
  EXPECT_FALSE(FileRename(platform, "C:\\A\\OLD.TXT", "C:\\A\\TAKEN.TXT"));
  EXPECT_EQ(machine.ReadFile("C:\\A\\OLD.TXT"), "old");
  EXPECT_EQ(machine.ReadFile("C:\\A\\TAKEN.TXT"), "taken");
  EXPECT_TRUE(FileRename(platform, "C:\\A\\OLD.TXT", "C:\\B\\NEW.TXT"));
  EXPECT_EQ(machine.ReadFile("C:\\B\\NEW.TXT"), "old");
  EXPECT_FALSE(machine.Exists("C:\\A\\OLD.TXT"));
  EXPECT_TRUE(FileRemove(platform, "C:\\B\\NEW.TXT"));
  EXPECT_FALSE(FileRemove(platform, "C:\\B\\NEW.TXT"));

  // The ANSI name reaches the disk as the same name.
  FileHandle h = FileCreateHandle(platform, "C:\\B\\K\xC4SE.TXT");
  ASSERT_GE(h, 0);
  platform.DosClose(h);
  EXPECT_TRUE(FileExists(platform, "C:\\B\\K\xC4SE.TXT"));
  EXPECT_TRUE(FileRemove(platform, "C:\\B\\K\xC4SE.TXT"));
}

TEST_F(FileHelpersTest, MakeDirPathBuildsEveryMissingParent) {
  MakeDirPath(platform, "C:\\A\\B\\");
  EXPECT_TRUE(DirExists(platform, "C:\\A"));
  EXPECT_TRUE(DirExists(platform, "C:\\A\\B"));
  // C:\A\B is already there, so only C and D are missing: existing parents are passed over, not
  // taken as an error.
  MakeDirPath(platform, "C:\\A\\B\\C\\D");
  EXPECT_TRUE(DirExists(platform, "C:\\A\\B\\C\\D\\"));
  MakeDirPath(platform, "C:\\");  // nothing to do
  EXPECT_TRUE(DirExists(platform, "C:\\WINDOWS"));
}

// The result tells whether the folder is there afterwards, not whether this call made it, so an
// existing folder gives true as well. A root gives false although it exists, so callers cannot
// read false as "missing" for a bare root.
TEST_F(FileHelpersTest, MakeDirPathSaysWhetherTheFolderIsThere) {
  machine.WriteFile("C:\\A\\FILE.TXT", "a file");
  struct Case {
    const char* path;
    bool there;
  } cases[] = {
      {"C:\\A", true},                  // found
      {"C:\\A\\B\\C\\", true},          // made, with its parent
      {"C:\\A\\FILE.TXT\\SUB", false},  // cannot be made under a file
      {"C:\\", false},                  // a root is not asked for
      {"Q:\\NODRIVE", false},           // no such drive
  };
  for (const Case& c : cases)
    EXPECT_EQ(MakeDirPath(platform, c.path), c.there) << c.path;
}

// FolderNames is a filter in front of a real probe. False from MayHold is final: the name is not
// in the folder. True only means that the probe has to be asked, so a doubtful case must give
// true; a wrong false would hide a file that exists.
TEST_F(FileHelpersTest, FolderNamesRuleOutOnlyWhatTheFolderDoesNotHold) {
  machine.WriteFile("C:\\F\\NORMAL.TXT", "n");
  machine.WriteFile("C:\\F\\mixed.dll", "m");
  machine.WriteFile("C:\\F\\.dotted", "d");
  machine.WriteFile("C:\\F\\SUB\\INNER.TXT", "i");
  // Created with the small umlaut 0xE4 and asked for below with the capital 0xC4, so the match
  // depends on ANSI case folding, not just on ASCII letters.
  FileHandle h = FileCreateHandle(platform, "C:\\F\\k\xE4se.txt");
  ASSERT_GE(h, 0);
  platform.DosClose(h);
  const FolderNames names(platform, "C:\\F\\");
  struct Case {
    const char* name;
    bool mayHold;
  } cases[] = {
      {"NORMAL.TXT", true},
      {"normal.txt", true},
      {"MIXED.DLL", true},
      {"K\xC4SE.TXT", true},  // letter case ignored beyond ASCII too
      {".DOTTED", true},      // hidden: the probe says it is not there
      {"SUB", true},          // a folder: likewise
      {"ABSENT.TXT", false},
      {"NORMAL.TX", false},
      {"KASE.TXT", false},
      // Not one plain name of the folder, or one the system reads as
      // another: left to the probe.
      {"NORMAL.TXT.", true},
      {"ABSENT ", true},
      {"SUB\\INNER.TXT", true},
      {"*.EXE", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(names.MayHold(c.name), c.mayHold) << c.name;

  // A missing folder holds nothing; one the listing cannot be made of,
  // anything.
  EXPECT_FALSE(FolderNames(platform, "C:\\NOWHERE\\").MayHold("NORMAL.TXT"));
  EXPECT_FALSE(FolderNames(platform, "Q:\\").MayHold("NORMAL.TXT"));
  // 3 + 80 + 1 = 84 characters, more than the 79 that a path may have, so no listing can be made
  // and the answer falls back to true.
  const std::string longFolder = "C:\\" + std::string(80, 'f') + "\\";
  EXPECT_TRUE(FolderNames(platform, longFolder).MayHold("NORMAL.TXT"));
  chmod(machine.HostPath("C:\\F").c_str(), 0);
  // Root can list a folder without permission bits, so for root the listing succeeds and the
  // expectation below would not hold.
  const bool unreadable = geteuid() != 0;
  const FolderNames locked(platform, "C:\\F\\");
  // Access is restored before MayHold is asked. The answer still has to be true, so the listing is
  // taken in the constructor and is not repeated later.
  chmod(machine.HostPath("C:\\F").c_str(), 0755);
  if (unreadable) {
    EXPECT_TRUE(locked.MayHold("ABSENT.TXT"));
  }
}

// Passing true as the last argument says that the caller knows the file is there, which saves the
// existence look. It is a hint and no promise: if the file turns out to be gone, it is created,
// still without a look.
TEST_F(FileHelpersTest, AppendTextLineToAFileKnownThereTakesNoLook) {
  const std::string log = "C:\\WINDOWS\\SETUPKLD.LOG";
  CountingPlatform counting(platform);
  EXPECT_TRUE(AppendTextLine(counting, log, "first"));
  EXPECT_EQ(counting.looks, 1);
  EXPECT_TRUE(AppendTextLine(counting, log, "second", true));
  EXPECT_EQ(counting.looks, 1);
  // Gone after all (another program took it away): made anew.
  ASSERT_TRUE(FileRemove(platform, log));
  EXPECT_TRUE(AppendTextLine(counting, log, "third", true));
  EXPECT_EQ(counting.looks, 1);
  EXPECT_EQ(machine.ReadFile(log), "third\r\n");
  EXPECT_EQ(counting.open, 0);
  // A file that cannot be written stays so.
  chmod(machine.HostPath(log).c_str(), 0444);
  // Falling back to creating the file is right only when it is missing. Here it exists but refuses
  // writing, so the call must fail and leave the old text alone.
  EXPECT_FALSE(AppendTextLine(counting, log, "fourth", true));
  EXPECT_EQ(machine.ReadFile(log), "third\r\n");
}

TEST_F(FileHelpersTest, AppendTextLine) {
  const std::string log = "C:\\WINDOWS\\SETUPKLD.LOG";
  EXPECT_TRUE(AppendTextLine(platform, log, "first"));
  EXPECT_TRUE(AppendTextLine(platform, log, ""));
  EXPECT_TRUE(AppendTextLine(platform, log, "  ERROR: x"));
  EXPECT_EQ(machine.ReadFile(log), "first\r\n\r\n  ERROR: x\r\n");

  struct Case {
    size_t length;
    // Text and line end together are limited to 255 bytes, and the line end is what gets cut: 253
    // + 2 fits whole, 254 leaves room for the CR only, and 255 leaves none. The call still returns
    // true.
    std::string end;
  } cases[] = {{253, "\r\n"}, {254, "\r"}, {255, ""}};
  for (const Case& c : cases) {
    // Without this the cases would append to one another's text and the comparison with a single
    // line would fail.
    static_cast<void>(FileRemove(platform, log));  // absent the first time
    std::string line(c.length, 'L');
    EXPECT_TRUE(AppendTextLine(platform, log, line));
    EXPECT_EQ(machine.ReadFile(log), line + c.end) << c.length;
  }
  EXPECT_FALSE(AppendTextLine(platform, "C:\\NODIR\\X.LOG", "x"));
  machine.WriteFile("C:\\WINDOWS\\RO.LOG", "");
  chmod(machine.HostPath("C:\\WINDOWS\\RO.LOG").c_str(), 0444);
  EXPECT_FALSE(AppendTextLine(platform, "C:\\WINDOWS\\RO.LOG", "x"));
}

std::string Bytes(size_t n) {
  std::string s(n, '\0');
  // The i * 7 part alone repeats after 256 bytes, and 8192 is a multiple of 256, so all blocks
  // would look alike and a swapped or repeated block would pass. Adding i / 251 shifts them: byte
  // 0 is 0, while byte 8192 is 0 + 32 = 32.
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 7 + i / 251);
  return s;
}

// A count of -1 copies up to the end of the source: 20000 = 8192 + 8192 + 3616. A count beyond the
// end is no error and copies what there is. The target is reused between cases, so the 8192-byte
// result after a 20000-byte one also shows that old contents are dropped.
TEST_F(FileHelpersTest, CopyHandleDataMovesBlocksOf8192) {
  const std::string source = Bytes(20000);
  machine.WriteFile("C:\\T\\SRC.BIN", source);
  struct Case {
    int32_t count;
    std::vector<int32_t> writes;
    size_t copied;
  } cases[] = {
      {0, {}, 0},
      {10000, {8192, 1808}, 10000},
      {-1, {8192, 8192, 3616}, 20000},
      {8192, {8192}, 8192},
      {50000, {8192, 8192, 3616}, 20000},  // the source ends first
  };
  for (const Case& c : cases) {
    CountingPlatform counting(platform);
    FileHandle in = FileOpenHandle(counting, "C:\\T\\SRC.BIN", 0);
    ASSERT_GE(in, 0);
    EXPECT_TRUE(CopyHandleToNewFile(counting, in, c.count, "C:\\T\\DST.BIN"))
        << c.count;
    // The input handle stays the caller's to close. The count of 0 checked below then means that
    // the helper closed the target itself.
    counting.DosClose(in);
    EXPECT_EQ(counting.writes, c.writes) << c.count;
    EXPECT_EQ(machine.ReadFile("C:\\T\\DST.BIN"), source.substr(0, c.copied))
        << c.count;
    EXPECT_EQ(counting.open, 0) << c.count;
  }
  // Negative handles, such as the error code of a failed open, are refused for the source and for
  // the target alike.
  EXPECT_FALSE(CopyHandleData(platform, -2, -1, 0));
  EXPECT_FALSE(CopyHandleData(platform, 0, -1, -5));
}

TEST_F(FileHelpersTest, CopyAndAppendWholeFiles) {
  machine.WriteFile("C:\\T\\SRC.BIN", Bytes(9000));
  machine.WriteFile("C:\\T\\DST.BIN", "old and longer than nothing");
  CountingPlatform counting(platform);
  EXPECT_TRUE(CopyFileData(counting, "C:\\T\\SRC.BIN", "C:\\T\\DST.BIN"));
  EXPECT_EQ(machine.ReadFile("C:\\T\\DST.BIN"), Bytes(9000));
  // A missing source must be noticed before the target is created, because creating it would empty
  // the file that is there.
  EXPECT_FALSE(CopyFileData(counting, "C:\\T\\ABSENT", "C:\\T\\DST.BIN"));
  EXPECT_EQ(machine.ReadFile("C:\\T\\DST.BIN"), Bytes(9000));
  EXPECT_FALSE(CopyFileData(counting, "C:\\T\\SRC.BIN", "C:\\NODIR\\D.BIN"));
  EXPECT_EQ(counting.open, 0);

  machine.WriteFile("C:\\T\\HEAD", "head:");
  FileHandle out = FileOpenHandle(counting, "C:\\T\\HEAD", 65);
  ASSERT_GE(out, 0);
  // AppendFileData writes at the handle's current position, so the caller has to move to the end
  // first, or "head:" would be overwritten.
  counting.DosSeek(out, 0, SeekFrom::kEnd);
  EXPECT_TRUE(AppendFileData(counting, "C:\\T\\SRC.BIN", out));
  // The failed append neither writes to `out` nor closes it; the caller closes it below.
  EXPECT_FALSE(AppendFileData(counting, "C:\\T\\ABSENT", out));
  counting.DosClose(out);
  EXPECT_EQ(machine.ReadFile("C:\\T\\HEAD"), "head:" + Bytes(9000));
  EXPECT_EQ(counting.open, 0);
}

// A read shorter than asked is the end: no read is spent on learning it,
// and a failed read is never taken for the end.
TEST_F(FileHelpersTest, ReadWholeFileStopsAtTheFirstShortRead) {
  struct Case {
    size_t size;
    std::vector<int32_t> reads;
  };
  // A full block says nothing about the end, so 8192 bytes need a second read that returns 0,
  // while 8191 bytes are finished after one.
  const Case cases[] = {
      {0, {0}}, {8191, {8191}}, {8192, {8192, 0}}, {20000, {8192, 8192, 3616}}};
  for (const Case& c : cases) {
    machine.WriteFile("C:\\T\\SRC.BIN", Bytes(c.size));
    CountingPlatform counting(platform);
    // The marker already in the vector must survive: ReadWholeFile adds to what is there and does
    // not clear it.
    std::vector<uint8_t> data = {'>'};
    EXPECT_TRUE(ReadWholeFile(counting, "C:\\T\\SRC.BIN", data)) << c.size;
    EXPECT_EQ(std::string(data.begin(), data.end()), ">" + Bytes(c.size))
        << c.size;
    EXPECT_EQ(counting.reads, c.reads) << c.size;
    EXPECT_EQ(counting.open, 0) << c.size;
  }
  std::vector<uint8_t> none;
  EXPECT_FALSE(ReadWholeFile(platform, "C:\\T\\ABSENT", none));

  // Lets the first read through and fails the second. SRC.BIN still has the 20000 bytes of the
  // last case, so the failure falls in mid-file, and the 8192 bytes already read stay in the
  // vector although the call returns false.
  class SecondReadFails : public CountingPlatform {
   public:
    using CountingPlatform::CountingPlatform;
    int32_t DosRead(FileHandle file, void* buffer, int32_t count) override {
      if (reads.size() == 1) {
        reads.push_back(-1);
        return -1;
      }
      return CountingPlatform::DosRead(file, buffer, count);
    }
  } failing(platform);
  std::vector<uint8_t> cut;
  EXPECT_FALSE(ReadWholeFile(failing, "C:\\T\\SRC.BIN", cut));
  EXPECT_EQ(cut.size(), 8192u);
  EXPECT_EQ(failing.open, 0);
}

TEST_F(FileHelpersTest, ScopedFileClosesOnceAndNeverAHandleItGaveAway) {
  machine.WriteFile("C:\\T\\A.TXT", "a");
  CountingPlatform counting(platform);
  {
    ScopedFile file(counting, FileOpenHandle(counting, "C:\\T\\A.TXT", 0));
    ASSERT_TRUE(file.IsOpen());
    EXPECT_EQ(counting.open, 1);
    file.Close();
    EXPECT_EQ(counting.open, 0);
  }
  // Close was called by hand and the destructor ran afterwards, yet only one close reached the
  // platform.
  EXPECT_EQ(counting.closeCalls, 1);

  FileHandle kept = -1;
  {
    ScopedFile file(counting, FileOpenHandle(counting, "C:\\T\\A.TXT", 0));
    kept = file.Release();
  }
  EXPECT_EQ(counting.open, 1);
  EXPECT_EQ(counting.closeCalls, 1);
  // After Release the handle belongs to the caller. This close is the second one counted, so the
  // total of 2 at the end shows that the failed open below adds none.
  EXPECT_TRUE(counting.DosClose(kept));

  {
    ScopedFile failed(counting, FileOpenHandle(counting, "C:\\T\\NONE", 0));
    EXPECT_FALSE(failed.IsOpen());
    // A failed open keeps its error code in place of the handle, so the reason can still be read
    // from the object.
    EXPECT_EQ(failed.Get(), -DosError::kFileNotFound);
  }
  EXPECT_EQ(counting.closeCalls, 2);
}

}  // namespace
}  // namespace kld

namespace kld {
namespace {

// A placed copy takes its target's place in one step: whichever write fails,
// the target is the old file or the new one, no work file stays, and on the
// host the copy can be started as its source could.
TEST(CopyFileReplacing, TheTargetIsOldOrNewAndKeepsTheRunBit) {
  // The work file has the target's name with its last character replaced by '$', in the target's
  // own folder.
  const std::string from = "C:\\SETUP\\setupkld.exe";
  const std::string to = "C:\\WINDOWS\\setupkld.exe";
  const std::string work = "C:\\WINDOWS\\setupkld.ex$";
  const std::string bytes(20000, 'n');
  // Moves the fault one operation further on each round, until a round ends in which none fired
  // because n lies past the last one. That round, the undisturbed copy, is checked before the loop
  // stops. The machine is new each time, since a finished copy would replace the "old" that the
  // next round relies on.
  for (uint64_t n = 1;; ++n) {
    test::TempMachine machine;
    machine.WriteFile(from, bytes);
    machine.WriteFile(to, "old");
    chmod(machine.HostPath(from).c_str(), 0755);
    FaultInjectingPlatform faults(machine.Platform());
    faults.SetMask(FaultOp::kWrite | FaultOp::kCreate | FaultOp::kReplace);
    faults.FailAt(n);
    const bool copied = CopyFileReplacing(faults, from, to);
    const std::string now = machine.ReadFile(to);
    EXPECT_EQ(now, copied ? bytes : "old") << "fault " << n;
    EXPECT_FALSE(machine.Exists(work)) << "fault " << n;
    if (copied) {
      struct stat st;
      ASSERT_EQ(stat(machine.HostPath(to).c_str(), &st), 0);
      // The source was given mode 0755, so the run bits for owner, group and others must all have
      // come across.
      EXPECT_EQ(st.st_mode & 0111, 0111u) << "fault " << n;
    }
    if (!faults.Fired()) break;
  }
}

}  // namespace
}  // namespace kld

// DOS file services on the host: modes and sharing, errors, renames,
// deletes, and files another process holds.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/common/ChildProcess.h"
#include "tests/common/TempMachine.h"

namespace kld {
namespace {

class HostFilesTest : public ::testing::Test {
 protected:
  test::TempMachine machine;
  HostPlatform& p = machine.Platform();
};

TEST_F(HostFilesTest, SharingModesAgreeOrConflictAsOnWindows) {
  machine.WriteFile("C:\\F.DAT", "data");
  // First open, second open, whether the second is allowed.
  struct Case {
    int first;
    int second;
    bool allowed;
  } cases[] = {
      {0, 0, true},                    // compatibility shares like deny-none
      {64, 2, true},  {16, 0, false},  // deny all
      {0, 16, false},                  // deny all while someone reads
      {32, 0, true},                   // deny write lets readers in
      {32, 1, false}, {1, 32, false},  // deny write while someone writes
      {0, 32, true},  {48, 0, false},  // deny read
      {48, 1, true},  {2, 48, false},
      {65, 65, true},  // write, deny none: how the helpers append
  };
  for (const Case& k : cases) {
    FileHandle a = p.DosOpen("C:\\F.DAT", k.first);
    ASSERT_GE(a, 0) << k.first;
    FileHandle b = p.DosOpen("c:\\f.dat", k.second);
    if (k.allowed) {
      EXPECT_GE(b, 0) << k.first << " then " << k.second;
    } else {
      EXPECT_EQ(b, -DosError::kSharingViolation)
          << k.first << " then " << k.second;
    }
    if (b >= 0) p.DosClose(b);
    p.DosClose(a);
  }
}

TEST_F(HostFilesTest, OpenAndCreateReportDosErrors) {
  machine.WriteFile("C:\\RO.TXT", "x");
  chmod(machine.HostPath("C:\\RO.TXT").c_str(), 0444);
  struct Case {
    const char* path;
    int mode;
    FileHandle result;  // negative: expected error; 0: any handle
  } cases[] = {
      {"C:\\MISSING.TXT", 0, -DosError::kFileNotFound},
      {"C:\\NODIR\\MISSING.TXT", 0, -DosError::kPathNotFound},
      {"C:\\WINDOWS", 0, -DosError::kAccessDenied},
      {"C:\\RO.TXT", 1, -DosError::kAccessDenied},
      {"C:\\RO.TXT", 2, -DosError::kAccessDenied},
      {"C:\\RO.TXT", 0, 0},
      {"C:\\RO.TXT", 7, -DosError::kAccessDenied},  // no such access
      {"Q:\\X.TXT", 0, -DosError::kPathNotFound},
  };
  for (const Case& k : cases) {
    FileHandle h = p.DosOpen(k.path, k.mode);
    if (k.result < 0) {
      EXPECT_EQ(h, k.result) << k.path << " mode " << k.mode;
    } else {
      EXPECT_GE(h, 0) << k.path;
      p.DosClose(h);
    }
  }
  EXPECT_EQ(p.DosCreate("C:\\RO.TXT"), -DosError::kAccessDenied);
  EXPECT_EQ(p.DosCreate("C:\\NODIR\\NEW.TXT"), -DosError::kPathNotFound);
  EXPECT_EQ(p.DosCreate("C:\\WINDOWS"), -DosError::kAccessDenied);
  EXPECT_EQ(machine.ReadFile("C:\\RO.TXT"), "x");
  EXPECT_FALSE(p.DosClose(12345));
  char byte;
  EXPECT_EQ(p.DosRead(-2, &byte, 1), -1);
}

TEST_F(HostFilesTest, HandlesReadWriteSeekAndKeepTheGivenCase) {
  FileHandle h = p.DosCreate("C:\\Windows\\New File.Txt");
  ASSERT_GE(h, 0);
  EXPECT_EQ(p.DosWrite(h, "hello world", 11), 11);
  EXPECT_EQ(p.DosSeek(h, 0, SeekFrom::kEnd), 11);
  EXPECT_EQ(p.DosSeek(h, -5, SeekFrom::kCurrent), 6);
  EXPECT_EQ(p.DosSeek(h, -1, SeekFrom::kStart), -1);
  char buffer[16] = {};
  EXPECT_EQ(p.DosRead(h, buffer, 16), 5);
  EXPECT_EQ(std::string(buffer, 5), "world");
  EXPECT_EQ(p.DosRead(h, buffer, 16), 0);
  EXPECT_TRUE(p.DosClose(h));
  EXPECT_FALSE(p.DosClose(h));
  // Created inside the existing WINDOWS folder under the name given.
  EXPECT_EQ(machine.ReadFile("C:\\WINDOWS\\New File.Txt"), "hello world");
  struct stat st;
  EXPECT_EQ(
      stat((machine.Prefix() + "/drive_c/WINDOWS/New File.Txt").c_str(), &st),
      0);

  // A read-only handle does not write, a write-only one does not read.
  h = p.DosOpen("C:\\WINDOWS\\NEW FILE.TXT", 0);
  EXPECT_EQ(p.DosWrite(h, "x", 1), -1);
  p.DosClose(h);
  h = p.DosOpen("C:\\WINDOWS\\NEW FILE.TXT", 1);
  EXPECT_EQ(p.DosRead(h, buffer, 1), -1);
  p.DosClose(h);
  // Create truncates an existing file.
  h = p.DosCreate("C:\\WINDOWS\\NEW FILE.TXT");
  p.DosClose(h);
  EXPECT_EQ(machine.ReadFile("C:\\WINDOWS\\New File.Txt"), "");
}

TEST_F(HostFilesTest, RenameMovesButNeverOverwritesReplaceDoes) {
  machine.WriteFile("C:\\A.TXT", "a");
  machine.WriteFile("C:\\B.TXT", "b");
  EXPECT_FALSE(p.DosRename("C:\\A.TXT", "C:\\B.TXT"));
  EXPECT_FALSE(p.DosRename("C:\\A.TXT", "c:\\b.txt"));
  EXPECT_EQ(machine.ReadFile("C:\\B.TXT"), "b");
  EXPECT_FALSE(p.DosRename("C:\\MISSING.TXT", "C:\\C.TXT"));
  EXPECT_FALSE(p.DosRename("C:\\A.TXT", "Z:\\tmp\\A.TXT"));  // other drive
  EXPECT_FALSE(p.DosRename("C:\\A.TXT", "C:\\NODIR\\A.TXT"));
  EXPECT_TRUE(p.DosRename("c:\\a.txt", "C:\\WINDOWS\\Moved.txt"));
  EXPECT_FALSE(machine.Exists("C:\\A.TXT"));
  EXPECT_EQ(machine.ReadFile("C:\\WINDOWS\\MOVED.TXT"), "a");
  // A change of letter case only is a rename to the new spelling.
  EXPECT_TRUE(p.DosRename("C:\\WINDOWS\\MOVED.TXT", "C:\\WINDOWS\\MOVED.TXT"));
  struct stat st;
  EXPECT_EQ(
      stat((machine.Prefix() + "/drive_c/WINDOWS/MOVED.TXT").c_str(), &st), 0);

  EXPECT_TRUE(p.DosReplace("C:\\WINDOWS\\MOVED.TXT", "c:\\b.txt"));
  EXPECT_EQ(machine.ReadFile("C:\\B.TXT"), "a");
  EXPECT_FALSE(machine.Exists("C:\\WINDOWS\\MOVED.TXT"));
  EXPECT_TRUE(p.DosReplace("C:\\B.TXT", "C:\\FRESH.TXT"));
  EXPECT_FALSE(p.DosReplace("C:\\B.TXT", "C:\\FRESH.TXT"));  // source gone
  EXPECT_FALSE(p.DosReplace("C:\\FRESH.TXT", "C:\\WINDOWS"));
}

TEST_F(HostFilesTest, DeleteAndReplaceRefuseReadOnlyDirectoriesAndOpenFiles) {
  machine.WriteFile("C:\\RO.TXT", "x");
  chmod(machine.HostPath("C:\\RO.TXT").c_str(), 0444);
  machine.WriteFile("C:\\OPEN.TXT", "x");
  FileHandle h = p.DosOpen("C:\\OPEN.TXT", 64);
  EXPECT_FALSE(p.DosDelete("C:\\RO.TXT"));
  machine.WriteFile("C:\\NEW.TXT", "new");
  EXPECT_FALSE(p.DosReplace("C:\\NEW.TXT", "C:\\RO.TXT"));
  EXPECT_EQ(machine.ReadFile("C:\\RO.TXT"), "x");
  EXPECT_FALSE(p.DosDelete("C:\\WINDOWS"));
  EXPECT_FALSE(p.DosDelete("C:\\MISSING.TXT"));
  EXPECT_FALSE(p.DosDelete("C:\\OPEN.TXT"));
  EXPECT_FALSE(p.DosRename("C:\\OPEN.TXT", "C:\\OTHER.TXT"));
  p.DosClose(h);
  EXPECT_TRUE(p.DosDelete("c:\\open.txt"));
  EXPECT_FALSE(machine.Exists("C:\\OPEN.TXT"));
  EXPECT_TRUE(machine.Exists("C:\\RO.TXT"));
}

TEST_F(HostFilesTest, MakeDirectoryNeedsTheParent) {
  EXPECT_TRUE(p.DosMakeDirectory("C:\\NEW"));
  EXPECT_FALSE(p.DosMakeDirectory("C:\\new"));  // exists already
  EXPECT_FALSE(p.DosMakeDirectory("C:\\A\\B"));
  EXPECT_TRUE(p.DosMakeDirectory("C:\\new\\Sub"));
  struct stat st;
  EXPECT_EQ(stat((machine.Prefix() + "/drive_c/NEW/Sub").c_str(), &st), 0);
}

// Another process holding the file, open or only mapped, makes it in use.
class InUseTest : public HostFilesTest,
                  public ::testing::WithParamInterface<bool> {};

TEST_P(InUseTest, AFileHeldByAnotherProcessIsInUseUntilItEnds) {
  machine.WriteFile("C:\\WINDOWS\\HELD.DLL", "held bytes");
  machine.WriteFile("C:\\WINDOWS\\NEW.DLL", "new bytes");
  std::vector<std::string> argv{test::StandinPath("file_holder")};
  if (GetParam()) argv.push_back("--map");
  argv.push_back(machine.HostPath("C:\\WINDOWS\\HELD.DLL"));
  test::ChildProcess holder(argv);
  std::string line;
  ASSERT_TRUE(holder.ReadLine(line));
  ASSERT_EQ(line, "ready");

  EXPECT_FALSE(p.DosDelete("C:\\WINDOWS\\HELD.DLL"));
  EXPECT_FALSE(p.DosRename("C:\\WINDOWS\\HELD.DLL", "C:\\WINDOWS\\X.DLL"));
  EXPECT_FALSE(p.DosReplace("C:\\WINDOWS\\NEW.DLL", "C:\\WINDOWS\\HELD.DLL"));
  EXPECT_EQ(p.DosOpen("C:\\WINDOWS\\HELD.DLL", 16),
            -DosError::kSharingViolation);
  EXPECT_EQ(p.DosCreate("C:\\WINDOWS\\HELD.DLL"), -DosError::kAccessDenied);
  // Reading beside the other program is fine.
  FileHandle shared = p.DosOpen("C:\\WINDOWS\\HELD.DLL", 64);
  EXPECT_GE(shared, 0);
  p.DosClose(shared);
  EXPECT_EQ(machine.ReadFile("C:\\WINDOWS\\HELD.DLL"), "held bytes");

  ASSERT_EQ(holder.CloseInputAndWait(), 0);
  FileHandle exclusive = p.DosOpen("C:\\WINDOWS\\HELD.DLL", 16);
  EXPECT_GE(exclusive, 0);
  p.DosClose(exclusive);
  EXPECT_TRUE(p.DosReplace("C:\\WINDOWS\\NEW.DLL", "C:\\WINDOWS\\HELD.DLL"));
  EXPECT_EQ(machine.ReadFile("C:\\WINDOWS\\HELD.DLL"), "new bytes");
  EXPECT_TRUE(p.DosDelete("C:\\WINDOWS\\HELD.DLL"));
}

INSTANTIATE_TEST_SUITE_P(Holders, InUseTest, ::testing::Bool(),
                         [](const auto& info) {
                           return info.param ? "Mapped" : "Open";
                         });

TEST_F(HostFilesTest, ARunningProgramsImageIsInUse) {
  // The holder's own file is its image while it runs.
  std::string image = machine.Prefix() + "/drive_c/HOLDER.EXE";
  std::string copy = "cp " + test::StandinPath("file_holder") + " " + image;
  ASSERT_EQ(system(copy.c_str()), 0);
  machine.WriteFile("C:\\X.TXT", "x");
  test::ChildProcess holder({image, machine.HostPath("C:\\X.TXT")});
  std::string line;
  ASSERT_TRUE(holder.ReadLine(line));
  EXPECT_FALSE(p.DosDelete("C:\\HOLDER.EXE"));
  EXPECT_EQ(p.DosOpen("C:\\HOLDER.EXE", 16), -DosError::kSharingViolation);
  ASSERT_EQ(holder.CloseInputAndWait(), 0);
  EXPECT_TRUE(p.DosDelete("C:\\HOLDER.EXE"));
}

}  // namespace
}  // namespace kld

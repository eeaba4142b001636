// A file of the machine that shares its data with a file outside (a hard
// link: two names, one file) is never changed in place: every service that
// would write into it, empty it, stamp it or give it a mode gives its name a
// file of its own first. The outside file keeps its bytes, mode and times
// (a digest before and after); the name in the machine shows the change and
// no longer shares anything. A file with one name is still changed in
// place, and only asking to write changes nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "support/FileHelpers.h"
#include "tests/common/TempMachine.h"
#include "tests/platform/HostileMachine.h"

namespace kld {
namespace {

// 6 April 1999, 02:13:00, as DOS packs it.
constexpr uint32_t kStamp =
    ((19u << 9 | 4u << 5 | 6u) << 16) | (2u << 11 | 13u << 5);

struct Case {
  const char* name;
  const char* path;  // the machine's file that has a name outside too
  // Does the write; false when the service refused.
  std::function<bool(HostPlatform& p, test::TempMachine& m)> write;
  // The bytes of the machine's file after it.
  std::string after;
};

const char kOld[] = "[s]\r\nk=old\r\n";

bool WriteAt(HostPlatform& p, const char* path, int mode,
             const std::string& bytes, int32_t at) {
  const FileHandle h = p.DosOpen(path, mode);
  if (h < 0) return false;
  const bool ok = p.DosSeek(h, at, SeekFrom::kStart) == at &&
                  p.DosWrite(h, bytes.data(), int32_t(bytes.size())) ==
                      int32_t(bytes.size());
  return p.DosClose(h) && ok;
}

std::vector<Case> Cases() {
  return {
      {"a log line appended", "C:\\WINDOWS\\setupkld.log",
       [](HostPlatform& p, test::TempMachine&) {
         return AppendTextLine(p, "C:\\WINDOWS\\setupkld.log", "more", false);
       },
       std::string(kOld) + "more\r\n"},
      {"bytes written into the open file (write only, deny none)",
       "C:\\WINDOWS\\A.DLL",
       [](HostPlatform& p, test::TempMachine&) {
         return WriteAt(p, "C:\\WINDOWS\\A.DLL", 0x41, "XY", 1);
       },
       "[XY\r\nk=old\r\n"},
      {"bytes written twice in a row (the handle's position survives its "
       "own copy)",
       "C:\\WINDOWS\\A.DLL",
       [](HostPlatform& p, test::TempMachine&) {
         const FileHandle h = p.DosOpen("C:\\WINDOWS\\A.DLL", 0x41);
         if (h < 0) return false;
         const bool ok = p.DosSeek(h, 1, SeekFrom::kStart) == 1 &&
                         p.DosWrite(h, "X", 1) == 1 &&
                         p.DosWrite(h, "Y", 1) == 1 &&
                         p.DosSeek(h, 0, SeekFrom::kCurrent) == 3;
         return p.DosClose(h) && ok;
       },
       "[XY\r\nk=old\r\n"},
      {"bytes written into the open file (read and write)",
       "C:\\WINDOWS\\A.DLL",
       [](HostPlatform& p, test::TempMachine&) {
         return WriteAt(p, "C:\\WINDOWS\\A.DLL", 2, "Z", 0);
       },
       "Zs]\r\nk=old\r\n"},
      {"made anew over it (emptied, then written)", "C:\\WINDOWS\\TEMP.KLD",
       [](HostPlatform& p, test::TempMachine&) {
         const FileHandle h = p.DosCreate("C:\\WINDOWS\\TEMP.KLD");
         if (h < 0) return false;
         const bool ok = p.DosWrite(h, "new", 3) == 3;
         return p.DosClose(h) && ok;
       },
       "new"},
      {"made anew over it and left empty", "C:\\WINDOWS\\TEMP.KLD",
       [](HostPlatform& p, test::TempMachine&) {
         const FileHandle h = p.DosCreate("C:\\WINDOWS\\TEMP.KLD");
         return h >= 0 && p.DosClose(h);
       },
       ""},
      {"its stamp set", "C:\\WINDOWS\\A.DLL",
       [](HostPlatform& p, test::TempMachine&) {
         return SetFileStamp(p, "C:\\WINDOWS\\A.DLL", kStamp);
       },
       kOld},
      {"a profile edit", "C:\\WINDOWS\\WIN.INI",
       [](HostPlatform& p, test::TempMachine&) {
         return p.ProfilePut("C:\\WINDOWS\\WIN.INI", "s", "k", "new");
       },
       "[s]\r\nk=new\r\n"},
      {"a profile edit through a link inside the drive", "C:\\SETUP\\REAL.INI",
       [](HostPlatform& p, test::TempMachine& m) {
         const std::string at = m.HostPath("C:\\WINDOWS\\SYSTEM.INI");
         unlink(at.c_str());
         return symlink("../SETUP/REAL.INI", at.c_str()) == 0 &&
                p.ProfilePut("C:\\WINDOWS\\SYSTEM.INI", "s", "k", "new");
       },
       "[s]\r\nk=new\r\n"},
      {"the run bit of a copy", "C:\\WINDOWS\\SETUPKLD.EX$",
       [](HostPlatform& p, test::TempMachine& m) {
         m.WriteFile("C:\\SETUP\\RUN.EXE", "program");
         chmod(m.HostPath("C:\\SETUP\\RUN.EXE").c_str(), 0755);
         return p.DosCopyRunBit("C:\\SETUP\\RUN.EXE",
                                "C:\\WINDOWS\\SETUPKLD.EX$");
       },
       kOld},
  };
}

struct stat StatOf(const std::string& hostPath) {
  struct stat st {};
  lstat(hostPath.c_str(), &st);
  return st;
}

TEST(SharedFile, EveryWriteGivesTheNameAFileOfItsOwnAndLeavesTheOtherAlone) {
  for (const Case& k : Cases()) {
    SCOPED_TRACE(k.name);
    test::OutsideFolder out;
    test::TempMachine machine;
    HostPlatform& p = machine.Platform();
    machine.WriteFile("C:\\WINDOWS\\WIN.INI", kOld);
    machine.WriteFile(k.path, kOld);
    const std::string inside = machine.HostPath(k.path);
    chmod(inside.c_str(), 0644);
    ASSERT_EQ(link(inside.c_str(), out.At("shared").c_str()), 0);
    const struct stat before = StatOf(inside);
    const std::string digest = out.Digest();

    ASSERT_TRUE(k.write(p, machine));

    EXPECT_EQ(out.Digest(), digest) << "the file outside changed";
    const struct stat now = StatOf(inside);
    EXPECT_EQ(now.st_nlink, 1u);
    EXPECT_NE(now.st_ino, before.st_ino);
    EXPECT_EQ(machine.ReadFile(k.path), k.after);
  }
}

// What the services above changed besides the bytes, on the name in the
// machine: the stamp and the run bit land there, the owner's other bits
// stay.
TEST(SharedFile, StampAndRunBitLandOnTheNameInTheMachine) {
  test::OutsideFolder out;
  test::TempMachine machine;
  HostPlatform& p = machine.Platform();
  machine.WriteFile("C:\\WINDOWS\\A.DLL", kOld);
  machine.WriteFile("C:\\WINDOWS\\B.EXE", kOld);
  machine.WriteFile("C:\\SETUP\\RUN.EXE", "program");
  chmod(machine.HostPath("C:\\SETUP\\RUN.EXE").c_str(), 0755);
  chmod(machine.HostPath("C:\\WINDOWS\\B.EXE").c_str(), 0640);
  ASSERT_EQ(
      link(machine.HostPath("C:\\WINDOWS\\A.DLL").c_str(), out.At("a").c_str()),
      0);
  ASSERT_EQ(
      link(machine.HostPath("C:\\WINDOWS\\B.EXE").c_str(), out.At("b").c_str()),
      0);
  ASSERT_TRUE(SetFileStamp(p, "C:\\WINDOWS\\A.DLL", kStamp));
  ASSERT_TRUE(p.DosCopyRunBit("C:\\SETUP\\RUN.EXE", "C:\\WINDOWS\\B.EXE"));
  FoundEntry found;
  ASSERT_TRUE(p.DosFindFirst("C:\\WINDOWS\\A.DLL", 0, found));
  EXPECT_EQ(found.stamp, kStamp);
  EXPECT_EQ(StatOf(machine.HostPath("C:\\WINDOWS\\B.EXE")).st_mode & 07777,
            0751u);
  EXPECT_EQ(StatOf(out.At("b")).st_mode & 07777, 0640u);
}

// A native program the run starts gets the owner's run bit when it has
// none; one whose file has a name outside gets a file of its own for it.
// (A copy of the host's own true(1) stands for the program.)
TEST(SharedFile, AProgramStartedGetsItsRunBitOnAFileOfItsOwn) {
  test::OutsideFolder out;
  test::TempMachine machine;
  HostPlatform& p = machine.Platform();
  std::ifstream program("/bin/true", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(program)),
                          std::istreambuf_iterator<char>());
  ASSERT_FALSE(bytes.empty());
  machine.WriteFile("C:\\SETUP\\TOOL.EXE", bytes);
  const std::string inside = machine.HostPath("C:\\SETUP\\TOOL.EXE");
  chmod(inside.c_str(), 0644);
  ASSERT_EQ(link(inside.c_str(), out.At("tool").c_str()), 0);
  const std::string digest = out.Digest();
  EXPECT_GT(p.ProgramStart("C:\\SETUP\\TOOL.EXE", 1), 31u);
  EXPECT_EQ(out.Digest(), digest);
  EXPECT_EQ(StatOf(inside).st_mode & 0777, 0744u);
  EXPECT_EQ(StatOf(inside).st_nlink, 1u);
}

// Two handles open to write on the shared file: the first change gives the
// name its file, and the second handle writes there too.
TEST(SharedFile, EveryHandleOpenOnItWritesIntoTheNamesOwnFile) {
  test::OutsideFolder out;
  test::TempMachine machine;
  HostPlatform& p = machine.Platform();
  machine.WriteFile("C:\\WINDOWS\\A.DLL", "0123456789");
  ASSERT_EQ(
      link(machine.HostPath("C:\\WINDOWS\\A.DLL").c_str(), out.At("a").c_str()),
      0);
  const std::string digest = out.Digest();
  const FileHandle first = p.DosOpen("C:\\WINDOWS\\A.DLL", 0x41);
  const FileHandle second = p.DosOpen("C:\\WINDOWS\\A.DLL", 0x42);
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  EXPECT_EQ(p.DosSeek(second, 5, SeekFrom::kStart), 5);
  EXPECT_EQ(p.DosWrite(first, "AB", 2), 2);
  EXPECT_EQ(p.DosWrite(second, "CD", 2), 2);
  EXPECT_TRUE(p.DosClose(first));
  EXPECT_TRUE(p.DosClose(second));
  EXPECT_EQ(out.Digest(), digest);
  EXPECT_EQ(machine.ReadFile("C:\\WINDOWS\\A.DLL"), "AB234CD789");
}

// Opening to write is no change yet (a dry run's view asks only whether
// it may); a file with one name is written where it is.
TEST(SharedFile, OnlyAChangeCopiesAndAFileOfOneNameIsWrittenInPlace) {
  test::OutsideFolder out;
  test::TempMachine machine;
  HostPlatform& p = machine.Platform();
  machine.WriteFile("C:\\WINDOWS\\A.DLL", kOld);
  machine.WriteFile("C:\\WINDOWS\\ONE.DLL", kOld);
  const std::string shared = machine.HostPath("C:\\WINDOWS\\A.DLL");
  ASSERT_EQ(link(shared.c_str(), out.At("a").c_str()), 0);
  const struct stat before = StatOf(shared);
  const FileHandle h = p.DosOpen("C:\\WINDOWS\\A.DLL", 0x41);
  ASSERT_GE(h, 0);
  EXPECT_EQ(p.DosWrite(h, "", 0), 0);
  EXPECT_TRUE(p.DosClose(h));
  EXPECT_EQ(StatOf(shared).st_ino, before.st_ino);
  EXPECT_EQ(StatOf(shared).st_nlink, 2u);

  const std::string one = machine.HostPath("C:\\WINDOWS\\ONE.DLL");
  const ino_t inode = StatOf(one).st_ino;
  ASSERT_TRUE(AppendTextLine(p, "C:\\WINDOWS\\ONE.DLL", "more", false));
  ASSERT_TRUE(SetFileStamp(p, "C:\\WINDOWS\\ONE.DLL", kStamp));
  EXPECT_EQ(StatOf(one).st_ino, inode);
  EXPECT_EQ(machine.ReadFile("C:\\WINDOWS\\ONE.DLL"),
            std::string(kOld) + "more\r\n");
}

}  // namespace
}  // namespace kld

// Machines whose tree is hostile: links that lead out of the drive, links
// that loop or dangle, FIFOs, sockets and devices where files belong, the
// host's own Z:. Every service is asked what the setup asks of it; each
// case states what each answers, and nothing outside the machine changes
// (a digest of the outside folder before and after). Each case runs in a
// child process, as a guard against a service that blocks.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/host/HostPaths.h"
#include "tests/common/TempMachine.h"
#include "tests/platform/HostileMachine.h"

namespace kld {
namespace {

// One question to the platform: the service, its paths, and the answer
// expected (a handle counts as 0, an error as minus the DOS error; true 1,
// false 0).
struct Ask {
  const char* service;
  std::string path;
  std::string path2;
  int expected;
};

int Answer(HostPlatform& p, const Ask& a) {
  const std::string& path = a.path;
  std::string service = a.service;
  auto handle = [&p](FileHandle h) {
    if (h < 0) return static_cast<int>(h);
    p.DosClose(h);
    return 0;
  };
  FoundEntry found;
  if (service == "open-read") return handle(p.DosOpen(path, 0));
  if (service == "open-write") return handle(p.DosOpen(path, 2));
  if (service == "create") return handle(p.DosCreate(path));
  if (service == "delete") return p.DosDelete(path);
  if (service == "rename") return p.DosRename(path, a.path2);
  if (service == "replace") return p.DosReplace(path, a.path2);
  if (service == "mkdir") return p.DosMakeDirectory(path);
  if (service == "find") return p.DosFindFirst(path, 0x16, found);
  if (service == "profile-put") return p.ProfilePut(path, "s", "k", "v");
  // 1 when the file's own value came back, 0 for the default.
  if (service == "profile-get") {
    return p.ProfileGet(path, "s", "k", "default", 64) != "default";
  }
  if (service == "version") return p.VerInfoSize(path) != 0;
  if (service == "start") return p.ProgramStart(path, 1) > 31;
  return -999;
}

struct Case {
  const char* name;
  // Lays out the hostile entries: the host path of drive C: and of the
  // outside folder.
  std::function<void(const std::string& c, const std::string& out)> plant;
  std::vector<Ask> asks;
  bool dosdevices = false;  // drive links c: -> ../drive_c and z: -> /
};

void Link(const std::string& target, const std::string& at) {
  ASSERT_EQ(symlink(target.c_str(), at.c_str()), 0) << at;
}

void Put(const std::string& hostPath, const std::string& bytes) {
  FILE* f = std::fopen(hostPath.c_str(), "wb");
  ASSERT_NE(f, nullptr) << hostPath;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// Z: names the outside folder through the host's root.
std::string OnZ(const std::string& hostPath, const std::string& rest = "") {
  std::string path = "Z:" + hostPath;
  for (char& ch : path) {
    if (ch == '/') ch = '\\';
  }
  return rest.empty() ? path : path + "\\" + rest;
}

// A fixture with version information.
const char kVersionedDll[] = "pe32-version-4.0.1.2-lang-0407.dll";

std::vector<Case> LinkCases(const std::string& out) {
  return {
      {"a dangling link in TEMP to a file outside",
       [](const std::string& c, const std::string& o) {
         mkdir((c + "/WINDOWS/TEMP").c_str(), 0755);
         Link(o + "/IF.DLL", c + "/WINDOWS/TEMP/IF.DLL");
       },
       {{"create", "C:\\WINDOWS\\TEMP\\IF.DLL", "", -5},
        {"open-write", "C:\\WINDOWS\\TEMP\\IF.DLL", "", -5},
        {"profile-put", "C:\\WINDOWS\\TEMP\\IF.DLL", "", 0},
        {"find", "C:\\WINDOWS\\TEMP\\IF.DLL", "", 0},
        {"find", "C:\\WINDOWS\\TEMP\\*.*", "", 0},
        {"mkdir", "C:\\WINDOWS\\TEMP\\IF.DLL", "", 0},
        {"rename", "C:\\WINDOWS\\WIN.INI", "C:\\WINDOWS\\TEMP\\IF.DLL", 0},
        // Removing the link itself is a change inside the drive.
        {"delete", "C:\\WINDOWS\\TEMP\\IF.DLL", "", 1},
        {"find", "C:\\WINDOWS\\TEMP\\IF.DLL", "", 0}}},
      {"WIN.INI a link to a file outside",
       [](const std::string& c, const std::string& o) {
         Put(o + "/win.ini", "[s]\r\nk=outside\r\n");
         unlink((c + "/WINDOWS/WIN.INI").c_str());
         Link(o + "/win.ini", c + "/WINDOWS/WIN.INI");
       },
       {{"profile-get", "C:\\WINDOWS\\WIN.INI", "", 0},
        {"profile-put", "C:\\WINDOWS\\WIN.INI", "", 0},
        {"open-read", "C:\\WINDOWS\\WIN.INI", "", -5},
        {"open-write", "C:\\WINDOWS\\WIN.INI", "", -5},
        {"create", "C:\\WINDOWS\\WIN.INI", "", -5},
        {"find", "C:\\WINDOWS\\WIN.INI", "", 0},
        // Replacing the name replaces the link, not the file it names.
        {"replace", "C:\\WINDOWS\\NEW.INI", "C:\\WINDOWS\\WIN.INI", 1},
        {"profile-get", "C:\\WINDOWS\\WIN.INI", "", 1}}},
      {"WINDOWS\\SYSTEM a link to a folder outside",
       [](const std::string& c, const std::string& o) {
         mkdir((o + "/sys").c_str(), 0755);
         Put(o + "/sys/X.DLL", "outside driver");
         Put(o + "/sys/SETUP.INF", "[s]\r\nk=outside\r\n");
         rmdir((c + "/WINDOWS/SYSTEM").c_str());
         Link(o + "/sys", c + "/WINDOWS/SYSTEM");
       },
       {{"create", "C:\\WINDOWS\\SYSTEM\\IF.DLL", "", -5},
        {"open-read", "C:\\WINDOWS\\SYSTEM\\X.DLL", "", -5},
        {"open-write", "C:\\WINDOWS\\SYSTEM\\X.DLL", "", -5},
        {"delete", "C:\\WINDOWS\\SYSTEM\\X.DLL", "", 0},
        {"mkdir", "C:\\WINDOWS\\SYSTEM\\SUB", "", 0},
        {"rename", "C:\\WINDOWS\\WIN.INI", "C:\\WINDOWS\\SYSTEM\\WIN.INI", 0},
        {"rename", "C:\\WINDOWS\\SYSTEM\\X.DLL", "C:\\WINDOWS\\X.DLL", 0},
        {"replace", "C:\\WINDOWS\\WIN.INI", "C:\\WINDOWS\\SYSTEM\\X.DLL", 0},
        {"profile-put", "C:\\WINDOWS\\SYSTEM\\SETUP.INF", "", 0},
        {"profile-get", "C:\\WINDOWS\\SYSTEM\\SETUP.INF", "", 0},
        {"find", "C:\\WINDOWS\\SYSTEM\\*.*", "", 0},
        {"find", "C:\\WINDOWS\\SYSTEM", "", 0},
        {"start", "C:\\WINDOWS\\SYSTEM\\X.DLL", "", 0}}},
      {"links that climb above the drive's root",
       [](const std::string& c, const std::string& o) {
         Link("../..", c + "/WINDOWS/UP");
         std::string name = o.substr(o.rfind('/') + 1);
         Link("../../../" + name + "/victim.dll", c + "/WINDOWS/BACK.DLL");
       },
       {{"create", "C:\\WINDOWS\\UP\\NEW.TXT", "", -5},
        {"open-read", "C:\\WINDOWS\\BACK.DLL", "", -5},
        {"create", "C:\\WINDOWS\\BACK.DLL", "", -5},
        {"profile-put", "C:\\WINDOWS\\BACK.DLL", "", 0}}},
      {"links that loop",
       [](const std::string& c, const std::string&) {
         Link("B.DLL", c + "/WINDOWS/A.DLL");
         Link("A.DLL", c + "/WINDOWS/B.DLL");
       },
       {{"open-read", "C:\\WINDOWS\\A.DLL", "", -5},
        {"create", "C:\\WINDOWS\\A.DLL", "", -5},
        {"create", "C:\\WINDOWS\\A.DLL\\X", "", -5},
        {"find", "C:\\WINDOWS\\*.DLL", "", 0}}},
      {"links that stay inside the drive keep working",
       [](const std::string& c, const std::string&) {
         Link("../SETUP", c + "/WINDOWS/REL");
         Link(c + "/SETUP", c + "/WINDOWS/ABS");
         Put(c + "/SETUP/REAL.INI", "[s]\r\nk=inside\r\n");
         unlink((c + "/WINDOWS/WIN.INI").c_str());
         Link("../SETUP/REAL.INI", c + "/WINDOWS/WIN.INI");
         // A dangling link: no file is ever made through it.
         Link("NOWHERE.TXT", c + "/WINDOWS/NEW.TXT");
         // Links to folders, written as people write them.
         Link("..", c + "/WINDOWS/SYSTEM/UP");
         Link("../SETUP/", c + "/WINDOWS/SLASHED");
       },
       {{"create", "C:\\WINDOWS\\REL\\R.TXT", "", 0},
        {"create", "C:\\WINDOWS\\ABS\\A.TXT", "", 0},
        {"find", "C:\\SETUP\\A.TXT", "", 1},
        {"find", "c:\\setup\\r.txt", "", 1},
        {"profile-get", "C:\\WINDOWS\\WIN.INI", "", 1},
        {"profile-put", "C:\\WINDOWS\\WIN.INI", "", 1},
        {"find", "C:\\WINDOWS\\WIN.INI", "", 1},
        {"create", "C:\\WINDOWS\\NEW.TXT", "", -5},
        {"profile-put", "C:\\WINDOWS\\NEW.TXT", "", 0},
        {"find", "C:\\WINDOWS\\NOWHERE.TXT", "", 0},
        {"find", "C:\\WINDOWS\\SYSTEM\\UP", "", 1},
        {"find", "C:\\WINDOWS\\SYSTEM\\UP\\WIN.INI", "", 1},
        {"find", "C:\\WINDOWS\\SLASHED", "", 1},
        {"create", "C:\\WINDOWS\\SLASHED\\S.TXT", "", 0},
        {"find", "C:\\SETUP\\S.TXT", "", 1}}},
      // A tree without dosdevices/: Z: is the host, read but not changed,
      // but for the program's own folder (C:\SETUP for the test machine).
      {"Z: of a tree without dosdevices/ is read-only",
       [](const std::string&, const std::string& o) {
         Put(o + "/victim.dll", "outside bytes");
         Put(o + "/x.ini", "[s]\r\nk=outside\r\n");
       },
       {{"open-read", OnZ(out, "victim.dll"), "", 0},
        {"profile-get", OnZ(out, "x.ini"), "", 1},
        {"open-write", OnZ(out, "victim.dll"), "", -5},
        {"create", OnZ(out, "victim.dll"), "", -5},
        {"create", OnZ(out, "new.dll"), "", -5},
        {"delete", OnZ(out, "victim.dll"), "", 0},
        {"rename", OnZ(out, "victim.dll"), OnZ(out, "moved.dll"), 0},
        {"replace", OnZ(out, "x.ini"), OnZ(out, "victim.dll"), 0},
        {"mkdir", OnZ(out, "SUB"), "", 0},
        {"profile-put", OnZ(out, "x.ini"), "", 0},
        {"profile-put", OnZ(out, "new.ini"), "", 0},
        // The host's root.
        {"create", "Z:\\kld-never-made.txt", "", -5}}},
  };
}

class HostileTree : public ::testing::Test {
 protected:
  // Runs the case on a fresh machine in a child process: the answers, one
  // line per question, and the outside folder's digest before and after.
  void RunCase(const Case& k, const test::OutsideFolder& out,
               test::TempMachine& machine) {
    SCOPED_TRACE(k.name);
    const std::string c = machine.Prefix() + "/drive_c";
    machine.WriteFile("C:\\WINDOWS\\WIN.INI", "[s]\r\nk=machine\r\n");
    machine.WriteFile("C:\\WINDOWS\\NEW.INI", "[s]\r\nk=new\r\n");
    if (k.dosdevices) {
      const std::string devices = machine.Prefix() + "/dosdevices";
      mkdir(devices.c_str(), 0755);
      Link("../drive_c", devices + "/c:");
      Link("/", devices + "/z:");
    }
    k.plant(c, out.Path());
    const std::string before = out.Digest();
    std::string expected, got;
    for (const Ask& a : k.asks) {
      expected += std::string(a.service) + " " + a.path + " " + a.path2 +
                  " = " + std::to_string(a.expected) + "\n";
    }
    ASSERT_TRUE(test::RunGuarded(
        [&]() {
          std::string text;
          HostPlatform& p = machine.Platform();
          for (const Ask& a : k.asks) {
            text += std::string(a.service) + " " + a.path + " " + a.path2 +
                    " = " + std::to_string(Answer(p, a)) + "\n";
          }
          return text;
        },
        got))
        << "a service hung";
    EXPECT_EQ(got, expected);
    EXPECT_EQ(out.Digest(), before) << "the outside folder changed";
  }
};

TEST_F(HostileTree, LinksNeverLeadAChangeOutOfTheDrive) {
  for (size_t i = 0; i < LinkCases("").size(); ++i) {
    test::OutsideFolder out;
    test::TempMachine machine;
    const Case k = LinkCases(out.Path())[i];
    RunCase(k, out, machine);
  }
}

TEST_F(HostileTree, LinksOutOfTheDriveAreNotFollowedByVersionReads) {
  test::OutsideFolder out;
  test::TempMachine machine;
  const std::string fixture =
      std::string(KLD_SOURCE_DIR) + "/tests/fixtures/ne/" + kVersionedDll;
  struct stat st;
  if (stat(fixture.c_str(), &st) != 0) GTEST_SKIP() << "no " << fixture;
  const std::string c = machine.Prefix() + "/drive_c";
  Link(fixture, c + "/WINDOWS/OUT.DLL");
  std::string copy = "cp '" + fixture + "' '" + c + "/SETUP/IN.DLL'";
  ASSERT_EQ(std::system(copy.c_str()), 0);
  Link("../SETUP/IN.DLL", c + "/WINDOWS/IN.DLL");
  HostPlatform& p = machine.Platform();
  EXPECT_EQ(p.VerInfoSize("C:\\WINDOWS\\OUT.DLL"), 0u);
  EXPECT_NE(p.VerInfoSize("C:\\WINDOWS\\IN.DLL"), 0u);
}

// The prefix's own drive links are the machine as Wine defines it: its z:
// link makes the host a drive of the machine, written like any other.
TEST_F(HostileTree, APrefixsOwnZDriveIsWritable) {
  test::OutsideFolder out;
  test::TempMachine machine;
  Case k{"dosdevices/z: -> /",
         [](const std::string&, const std::string&) {},
         {{"create", OnZ(out.Path(), "made.txt"), "", 0}},
         true};
  SCOPED_TRACE(k.name);
  const std::string devices = machine.Prefix() + "/dosdevices";
  mkdir(devices.c_str(), 0755);
  Link("../drive_c", devices + "/c:");
  Link("/", devices + "/z:");
  HostPlatform& p = machine.Platform();
  EXPECT_EQ(Answer(p, k.asks[0]), 0);
  struct stat st;
  EXPECT_EQ(stat(out.At("made.txt").c_str(), &st), 0);
}

// A builder run writes its output beside itself, wherever that is.
TEST_F(HostileTree, ZIsWritableInsideTheProgramsOwnFolderOnly) {
  test::OutsideFolder out;
  out.MakeDir("prog");
  out.MakeDir("prog/data");
  out.Write("prog/Inst7316.exe", "program");
  out.Write("other.txt", "other");
  test::TempMachine machine;
  machine.Config().modulePath = out.At("prog/Inst7316.exe");
  HostPlatform& p = machine.Platform();
  EXPECT_EQ(p.SysModulePath(), OnZ(out.Path(), "prog\\Inst7316.exe"));
  const std::string before = out.Digest();
  FileHandle h = p.DosCreate(OnZ(out.Path(), "prog\\setupkld.exe"));
  ASSERT_GE(h, 0);
  EXPECT_EQ(p.DosWrite(h, "built", 5), 5);
  p.DosClose(h);
  EXPECT_TRUE(p.DosMakeDirectory(OnZ(out.Path(), "prog\\data\\sub")));
  EXPECT_EQ(p.DosCreate(OnZ(out.Path(), "other.txt")),
            -DosError::kAccessDenied);
  EXPECT_EQ(p.DosCreate(OnZ(out.Path(), "prog.txt")), -DosError::kAccessDenied);
  // A link in the own folder that leads elsewhere on Z: is no way out.
  Link(out.At("other.txt"), out.At("prog/escape.txt"));
  p.Paths().NextStep();  // made from outside: seen from the next step on
  EXPECT_EQ(p.DosOpen(OnZ(out.Path(), "prog\\escape.txt"), 2),
            -DosError::kAccessDenied);
  EXPECT_FALSE(
      p.ProfilePut(OnZ(out.Path(), "prog\\escape.txt"), "s", "k", "v"));
  unlink(out.At("prog/escape.txt").c_str());
  std::string after = out.Digest();
  for (const char* made : {"prog/setupkld.exe", "prog/data/sub"}) {
    size_t at = after.find(std::string(made) + " mode");
    ASSERT_NE(at, std::string::npos) << made;
    after.erase(at, after.find('\n', at) + 1 - at);
  }
  EXPECT_EQ(after, before);
}

// Whatever is not a regular file is not opened (so nothing blocks) and is
// no file to any service: FIFOs, sockets and devices where the setup
// expects its files.
TEST_F(HostileTree, SpecialFilesAreNoFilesAndNothingBlocks) {
  struct Special {
    const char* name;
    std::function<bool(const std::string&)> make;
  } specials[] = {
      {"FIFO",
       [](const std::string& at) { return mkfifo(at.c_str(), 0644) == 0; }},
      {"socket",
       [](const std::string& at) {
         int fd = socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         if (at.size() >= sizeof address.sun_path) return false;
         std::snprintf(address.sun_path, sizeof address.sun_path, "%s",
                       at.c_str());
         bool made = bind(fd, reinterpret_cast<sockaddr*>(&address),
                          sizeof address) == 0;
         close(fd);
         return made;
       }},
      // A terminal device blocks an open until its line is up; only root
      // may make one, elsewhere the case is left out.
      {"character device",
       [](const std::string& at) {
         return mknod(at.c_str(), S_IFCHR | 0666, makedev(5, 0)) == 0;
       }},
  };
  for (const Special& special : specials) {
    test::OutsideFolder out;
    test::TempMachine machine;
    const std::string c = machine.Prefix() + "/drive_c";
    mkdir((c + "/SM").c_str(), 0755);
    if (!special.make(c + "/SM/DRVALL.INF") ||
        !special.make(c + "/WINDOWS/SYSTEM/SETUP.INF") ||
        !special.make(c + "/WINDOWS/setupkld.log")) {
      std::printf("%s: cannot be made here, left out\n", special.name);
      continue;
    }
    Case k{special.name,
           [](const std::string&, const std::string&) {},
           {{"open-read", "C:\\SM\\DRVALL.INF", "", -5},
            {"open-write", "C:\\SM\\DRVALL.INF", "", -5},
            {"profile-get", "C:\\SM\\DRVALL.INF", "", 0},
            {"profile-put", "C:\\SM\\DRVALL.INF", "", 0},
            {"profile-get", "C:\\WINDOWS\\SYSTEM\\SETUP.INF", "", 0},
            {"profile-put", "C:\\WINDOWS\\SYSTEM\\SETUP.INF", "", 0},
            {"version", "C:\\WINDOWS\\SYSTEM\\SETUP.INF", "", 0},
            {"create", "C:\\WINDOWS\\SETUPKLD.LOG", "", -5},
            {"open-write", "C:\\WINDOWS\\setupkld.log", "", -5},
            {"find", "C:\\WINDOWS\\setupkld.log", "", 0},
            {"find", "C:\\SM\\*.*", "", 0},
            {"start", "C:\\SM\\DRVALL.INF", "", 0},
            {"delete", "C:\\SM\\DRVALL.INF", "", 0},
            {"replace", "C:\\WINDOWS\\WIN.INI", "C:\\SM\\DRVALL.INF", 0}}};
    RunCase(k, out, machine);
  }
}

}  // namespace
}  // namespace kld

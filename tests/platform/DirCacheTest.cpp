// The folder listings the path walk keeps for the case-insensitive lookup:
// used only while the folder's stamp holds, never kept when taken in the
// same clock tick as the folder's last change, dropped on the setup's own
// changes; other processes' changes are seen at the next lookup.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/host/DirCache.h"
#include "platform/host/HostPaths.h"
#include "tests/common/TempMachine.h"

namespace kld {
namespace {

constexpr int64_t kMs = 1000000;
constexpr int64_t kSecond = 1000 * kMs;
constexpr int64_t kHour = 3600 * kSecond;

int64_t RealNow() {
  struct timespec t;
  clock_gettime(CLOCK_REALTIME, &t);
  return int64_t(t.tv_sec) * kSecond + t.tv_nsec;
}

TEST(DirCacheRules, AListingIsKeptOnlyOnceTheLastChangeIsATickOld) {
  struct Case {
    int64_t modified, changed, before, granularity, tick;
    bool settled;
  } cases[] = {
      {0, 0, 10 * kMs, 1, 4 * kMs, true},
      {0, 0, 4 * kMs, 1, 4 * kMs, false},  // still in the tick
      {0, 0, 4 * kMs + 1, 1, 4 * kMs, true},
      {0, 6 * kMs, 10 * kMs, 1, 4 * kMs, false},  // changed later than modified
      {0, 0, kSecond, 2 * kSecond, 4 * kMs, false},  // a whole-second stamp
      {0, 0, 3 * kSecond, 2 * kSecond, 4 * kMs, true},
      {kHour, 0, 10 * kMs, 1, 4 * kMs, false},  // a stamp in the future
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host::DirCache::Settled(c.modified, c.changed, c.before,
                                      c.granularity, c.tick),
              c.settled)
        << c.modified << " " << c.changed << " " << c.before;
  }
}

TEST(DirCacheRules, TheStampShowsItsGranularity) {
  struct Case {
    int64_t stamp, granularity;
  } cases[] = {
      {1700000000 * kSecond, 2 * kSecond},  // FAT, ext3: whole seconds
      {1700000000 * kSecond + 123456789, 1},
      {1700000000 * kSecond + 120000000, 10 * kMs},  // exFAT: 10 ms
      {1700000000 * kSecond + 500000000, 100 * kMs},
      {1700000000 * kSecond + 1000, 1000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host::DirCache::GranularityOf(c.stamp), c.granularity) << c.stamp;
  }
}

// The setup's own changes bring a listing up to date as a fresh reading
// would have it: the exact spelling, else the first host name in byte
// order of those that differ in letter case only.
TEST(DirCacheRules, APatchedListingAnswersAsAFreshOne) {
  struct Case {
    std::vector<std::string> before;
    const char* made;     // nullptr: none
    const char* removed;  // nullptr: none
    const char* lookup;
    const char* found;  // nullptr: missing
  } cases[] = {
      {{"a.txt"}, "B.TXT", nullptr, "b.txt", "B.TXT"},
      {{"a.txt"}, nullptr, "a.txt", "A.TXT", nullptr},
      {{"file.txt"}, "FILE.TXT", nullptr, "File.Txt", "FILE.TXT"},
      {{"FILE.TXT", "file.txt"}, nullptr, "FILE.TXT", "File.Txt", "file.txt"},
      {{"FILE.TXT", "file.txt", "File.txt"},
       nullptr,
       "FILE.TXT",
       "FILE.txt",
       "File.txt"},
      {{"FILE.TXT", "file.txt"}, nullptr, "file.txt", "file.txt", "FILE.TXT"},
      {{"a.txt"}, "a.txt", nullptr, "A.TXT", "a.txt"},  // made twice: once
  };
  for (const Case& c : cases) {
    host::Listing listing;
    for (const std::string& name : c.before) listing.Add(name);
    if (c.made) listing.Add(c.made);
    if (c.removed) listing.Remove(c.removed);
    host::Listing fresh;
    std::vector<std::string> names = c.before;
    if (c.made && std::find(names.begin(), names.end(), c.made) == names.end())
      names.push_back(c.made);
    if (c.removed)
      names.erase(std::find(names.begin(), names.end(), c.removed));
    for (const std::string& name : names) fresh.Add(name);
    const std::string* found = listing.Find(c.lookup, c.lookup);
    const std::string* expected = fresh.Find(c.lookup, c.lookup);
    SCOPED_TRACE(c.lookup);
    ASSERT_EQ(found != nullptr, c.found != nullptr);
    ASSERT_EQ(expected != nullptr, c.found != nullptr);
    if (c.found) {
      EXPECT_EQ(*found, c.found);
      EXPECT_EQ(*expected, c.found);
    }
    EXPECT_EQ(listing.names.size(), names.size());
  }
}

class DirCacheTest : public ::testing::Test {
 protected:
  void SetUp() override { machine.WriteFile("C:\\D\\a.txt", "a"); }
  std::string Host(const std::string& name) {
    return machine.Prefix() + "/drive_c/D/" + name;
  }
  // Another process's change; the setup's next run step sees it.
  void HostWrite(const std::string& name) {
    FILE* f = fopen(Host(name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fclose(f);
    Later();
  }
  void Later() { p.Paths().NextStep(); }
  bool Found(const std::string& windowsPath) {
    FoundEntry entry;
    return p.DosFindFirst(windowsPath, 0, entry);
  }
  uint64_t Scans() { return p.Paths().Cache().Scans(); }

  test::TempMachine machine;
  HostPlatform& p = machine.Platform();
};

// A file system whose stamps change once an hour: every change of the test
// leaves the folder's stamp as it was. Only the rule that a listing taken
// in the tick of the last change is not kept lets the lookups see them.
TEST_F(DirCacheTest, ChangesInOneTickOfTheStampAreSeen) {
  p.Paths().Cache().SetGranularityForTest(kHour);
  EXPECT_TRUE(Found("C:\\D\\A.TXT"));
  HostWrite("b.txt");  // another process, in the same tick
  EXPECT_TRUE(Found("C:\\D\\B.TXT"));
  ASSERT_EQ(unlink(Host("a.txt").c_str()), 0);
  Later();
  EXPECT_FALSE(Found("C:\\D\\A.TXT"));
  ASSERT_EQ(rename(Host("b.txt").c_str(), Host("c.txt").c_str()), 0);
  Later();
  EXPECT_FALSE(Found("C:\\D\\B.TXT"));
  EXPECT_TRUE(Found("C:\\D\\C.TXT"));
}

TEST_F(DirCacheTest, QuickChangesByAnotherProcessAreSeenWithRealStamps) {
  for (int i = 0; i < 50; ++i) {
    const std::string name = "f" + std::to_string(i) + ".txt";
    HostWrite(name);
    EXPECT_TRUE(Found("C:\\D\\F" + std::to_string(i) + ".TXT")) << name;
    ASSERT_EQ(unlink(Host(name).c_str()), 0);
    Later();
    EXPECT_FALSE(Found("C:\\D\\F" + std::to_string(i) + ".TXT")) << name;
  }
}

// With every folder's last change long past, a listing is read once for
// all lookups, until the folder changes.
TEST_F(DirCacheTest, ASettledFolderIsReadOnceUntilItChanges) {
  p.Paths().Cache().SetClockForTest([] { return RealNow() + kHour; });
  EXPECT_TRUE(Found("C:\\D\\A.TXT"));
  const uint64_t first = Scans();
  for (const char* missing : {"C:\\D\\X1.TXT", "C:\\D\\X2.TXT", "c:\\d\\x3"}) {
    EXPECT_FALSE(Found(missing));
  }
  EXPECT_TRUE(Found("C:\\D\\a.TXT"));
  EXPECT_EQ(Scans(), first);

  // The setup's own change is in the listing at once, with no reading;
  // the next step reads the folder again, since its stamp moved.
  FileHandle h = p.DosCreate("C:\\D\\New.Txt");
  ASSERT_GE(h, 0);
  p.DosClose(h);
  EXPECT_TRUE(Found("C:\\D\\NEW.TXT"));
  EXPECT_EQ(Scans(), first);
  Later();
  EXPECT_FALSE(Found("C:\\D\\X1.TXT"));
  EXPECT_EQ(Scans(), first + 1);

  // Another process's change moves the stamp (its time is set apart, so
  // that even a coarse clock shows it).
  HostWrite("other.txt");
  struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, Host("").c_str(), times, 0), 0);
  Later();
  EXPECT_TRUE(Found("C:\\D\\OTHER.TXT"));
  EXPECT_EQ(Scans(), first + 2);
  // A rename by another process, the same way.
  ASSERT_EQ(rename(Host("other.txt").c_str(), Host("Moved.txt").c_str()), 0);
  times[0].tv_sec = times[1].tv_sec = 1100000000;
  ASSERT_EQ(utimensat(AT_FDCWD, Host("").c_str(), times, 0), 0);
  Later();
  EXPECT_FALSE(Found("C:\\D\\OTHER.TXT"));
  EXPECT_TRUE(Found("C:\\D\\MOVED.TXT"));
}

// Stamps that change once an hour and a clock that says every change is
// long past: only the drop on each of the setup's own changes lets the
// next lookup see what it did.
TEST_F(DirCacheTest, EachOfTheSetupsOwnChangesDropsTheListing) {
  machine.WriteFile("C:\\D\\old.txt", "o");
  machine.WriteFile("C:\\D\\gone.txt", "g");
  machine.WriteFile("C:\\D\\from.txt", "f");
  p.Paths().Cache().SetGranularityForTest(kHour);
  p.Paths().Cache().SetClockForTest([] { return RealNow() + 2 * kHour; });
  struct Case {
    const char* change;
    std::function<bool()> make;
    const char* lookup;
    bool found;
  } cases[] = {
      {"create",
       [&] {
         FileHandle h = p.DosCreate("C:\\D\\made.txt");
         return h >= 0 && p.DosClose(h);
       },
       "C:\\D\\MADE.TXT", true},
      {"rename",
       [&] { return p.DosRename("C:\\D\\OLD.TXT", "C:\\D\\new.txt"); },
       "C:\\D\\NEW.TXT", true},
      {"delete", [&] { return p.DosDelete("C:\\D\\GONE.TXT"); },
       "C:\\D\\GONE.TXT", false},
      {"replace",
       [&] { return p.DosReplace("C:\\D\\FROM.TXT", "C:\\D\\into.txt"); },
       "C:\\D\\INTO.TXT", true},
      {"make directory", [&] { return p.DosMakeDirectory("C:\\D\\sub"); },
       "C:\\D\\SUB\\..\\SUB", true},
      {"profile write",
       [&] { return p.ProfilePut("C:\\D\\n.ini", "s", "k", "v"); },
       "C:\\D\\N.INI", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    // The listing is kept before each change.
    EXPECT_TRUE(Found("C:\\D\\A.TXT"));
    ASSERT_TRUE(c.make());
    FoundEntry entry;
    EXPECT_EQ(p.DosFindFirst(c.lookup, DosAttr::kDirectory, entry), c.found);
  }
}

// Within a run step a folder is read once: another program's change is
// seen from the next step on, the setup's own at once. Every service that
// hands over to the user or to other programs ends a step.
TEST_F(DirCacheTest, AnotherProgramsChangeIsSeenFromTheNextStepTheOwnAtOnce) {
  auto outside = [&](const std::string& name) {
    FILE* f = fopen(Host(name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fclose(f);
  };
  EXPECT_FALSE(Found("C:\\D\\B.TXT"));
  const uint64_t read = Scans();
  outside("b.txt");
  EXPECT_FALSE(Found("C:\\D\\B.TXT"));
  EXPECT_FALSE(Found("C:\\D\\X.TXT"));
  EXPECT_TRUE(Found("C:\\D\\A.TXT"));
  FileHandle h = p.DosCreate("C:\\D\\Own.txt");
  ASSERT_GE(h, 0);
  EXPECT_TRUE(p.DosClose(h));
  EXPECT_TRUE(Found("C:\\D\\OWN.TXT"));
  EXPECT_FALSE(Found("C:\\D\\B.TXT"));
  EXPECT_EQ(Scans(), read);
  // A file another program made in the step is not emptied unseen: it is
  // looked at when the setup makes its name, and a read-only one stays.
  FILE* f = fopen(Host("KEEP.TXT").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fputs("theirs", f);
  fclose(f);
  ASSERT_EQ(chmod(Host("KEEP.TXT").c_str(), 0444), 0);
  EXPECT_EQ(p.DosCreate("C:\\D\\KEEP.TXT"), -DosError::kAccessDenied);
  EXPECT_EQ(machine.ReadFile("C:\\D\\KEEP.TXT"), "theirs");

  struct End {
    const char* service;
    std::function<void()> call;
  } ends[] = {
      {"box", [&] { static_cast<void>(p.UiMessageBox("t", "c", 0)); }},
      {"wait", [&] { p.UiWaitForMessage(0); }},
      {"queue", [&] { static_cast<void>(p.UiPumpOne()); }},
      {"tick count", [&] { static_cast<void>(p.SysTickCount()); }},
      {"task list", [&] { static_cast<void>(p.TaskList()); }},
  };
  int n = 0;
  for (const End& end : ends) {
    SCOPED_TRACE(end.service);
    const std::string name = "n" + std::to_string(++n) + ".txt";
    const std::string windows = "C:\\D\\N" + std::to_string(n) + ".TXT";
    EXPECT_FALSE(Found(windows));
    outside(name);
    EXPECT_FALSE(Found(windows));
    end.call();
    EXPECT_TRUE(Found(windows));
  }
}

// What the setup makes, renames and removes in a folder within a step is
// found from the folder's listing of the step, without reading it again;
// a search of its entries reads it afresh, in the folder's own order.
TEST_F(DirCacheTest, TheSetupsOwnChangesKeepTheListingOfTheStep) {
  EXPECT_FALSE(Found("C:\\D\\X.TXT"));
  const uint64_t read = Scans();
  FileHandle h = p.DosCreate("C:\\D\\Made.txt");
  ASSERT_GE(h, 0);
  EXPECT_TRUE(Found("C:\\D\\MADE.TXT"));
  EXPECT_TRUE(p.DosRename("C:\\D\\A.TXT", "C:\\D\\Moved.txt"));
  EXPECT_FALSE(Found("C:\\D\\A.TXT"));
  EXPECT_TRUE(Found("C:\\D\\moved.TXT"));
  EXPECT_TRUE(p.DosMakeDirectory("C:\\D\\Sub"));
  EXPECT_TRUE(Found("C:\\D\\SUB\\..\\MOVED.TXT"));
  EXPECT_FALSE(Found("C:\\D\\Y.TXT"));
  EXPECT_EQ(Scans(), read);
  EXPECT_TRUE(p.DosClose(h));
  EXPECT_TRUE(p.DosDelete("C:\\D\\MADE.TXT"));
  EXPECT_FALSE(Found("C:\\D\\MADE.TXT"));
  std::vector<std::string> names;
  ASSERT_TRUE(p.DosListFolder("C:\\D", names));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Moved.txt", "Sub"}));
}

TEST_F(DirCacheTest, ExactSpellingComesFirstThenTheFirstHostName) {
  HostWrite("FILE.TXT");
  HostWrite("file.txt");
  EXPECT_EQ(p.HostPathOf("C:\\D\\file.txt"), Host("file.txt"));
  EXPECT_EQ(p.HostPathOf("C:\\D\\FILE.TXT"), Host("FILE.TXT"));
  EXPECT_EQ(p.HostPathOf("C:\\D\\File.Txt"), Host("FILE.TXT"));
}

// Folders are held open between lookups; one replaced by another process,
// or a whole drive replaced, is the new one from the next run step on.
TEST_F(DirCacheTest, AReplacedFolderOrDriveIsSeen) {
  EXPECT_TRUE(Found("C:\\D\\A.TXT"));
  const std::string c = machine.Prefix() + "/drive_c";
  ASSERT_EQ(rename((c + "/D").c_str(), (c + "/D.old").c_str()), 0);
  ASSERT_EQ(mkdir((c + "/D").c_str(), 0755), 0);
  Later();
  EXPECT_FALSE(Found("C:\\D\\A.TXT"));
  FileHandle h = p.DosCreate("C:\\D\\IN-NEW.TXT");
  ASSERT_GE(h, 0);
  p.DosClose(h);
  struct stat st;
  EXPECT_EQ(stat((c + "/D/IN-NEW.TXT").c_str(), &st), 0);

  ASSERT_EQ(rename(c.c_str(), (c + ".old").c_str()), 0);
  ASSERT_EQ(mkdir(c.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((c + "/WINDOWS").c_str(), 0755), 0);
  Later();
  h = p.DosCreate("C:\\WINDOWS\\IN-NEW-DRIVE.TXT");
  ASSERT_GE(h, 0);
  p.DosClose(h);
  EXPECT_EQ(stat((c + "/WINDOWS/IN-NEW-DRIVE.TXT").c_str(), &st), 0);
  std::string cleanup = "rm -rf '" + c + ".old'";
  ASSERT_EQ(std::system(cleanup.c_str()), 0);
}

// A drive deleted and made again, or a folder deleted and made again, is
// the new one, though the old ones are still held open.
TEST_F(DirCacheTest, ADeletedAndRemadeFolderOrDriveIsTheNewOne) {
  namespace fs = std::filesystem;
  const std::string c = machine.Prefix() + "/drive_c";
  EXPECT_TRUE(Found("C:\\D\\A.TXT"));
  fs::remove_all(c + "/D");
  fs::create_directories(c + "/D");
  Later();
  EXPECT_FALSE(Found("C:\\D\\A.TXT"));
  HostWrite("b.txt");
  EXPECT_TRUE(Found("C:\\D\\B.TXT"));

  fs::copy(c, c + ".kept", fs::copy_options::recursive);
  fs::remove_all(c);
  fs::copy(c + ".kept", c, fs::copy_options::recursive);
  fs::remove_all(c + ".kept");
  Later();
  EXPECT_TRUE(Found("C:\\D\\B.TXT"));
  FileHandle h = p.DosCreate("C:\\D\\C.TXT");
  ASSERT_GE(h, 0);
  p.DosClose(h);
  struct stat st;
  EXPECT_EQ(stat(Host("C.TXT").c_str(), &st), 0);
}

// A folder the walk went through before, swapped for a link that leads out
// of the drive: the link is seen, and nothing is made or removed outside.
TEST_F(DirCacheTest, AFolderSwappedForALinkOutIsNoWayOut) {
  const std::string outside = machine.Prefix() + "/outside";
  ASSERT_EQ(mkdir(outside.c_str(), 0755), 0);
  machine.WriteFile("C:\\D\\SUB\\keep.txt", "k");
  ASSERT_EQ(rename((machine.Prefix() + "/drive_c/D/SUB/keep.txt").c_str(),
                   (outside + "/keep.txt").c_str()),
            0);
  machine.WriteFile("C:\\D\\SUB\\keep.txt", "inside");
  EXPECT_TRUE(Found("C:\\D\\SUB\\KEEP.TXT"));
  const std::string sub = Host("SUB");
  ASSERT_EQ(rename(sub.c_str(), (sub + ".old").c_str()), 0);
  ASSERT_EQ(symlink(outside.c_str(), sub.c_str()), 0);
  Later();

  FileHandle h = p.DosCreate("C:\\D\\SUB\\MADE.TXT");
  if (h >= 0) p.DosClose(h);
  EXPECT_LT(h, 0);
  EXPECT_FALSE(p.DosDelete("C:\\D\\SUB\\KEEP.TXT"));
  EXPECT_FALSE(p.DosRename("C:\\D\\A.TXT", "C:\\D\\SUB\\A.TXT"));
  struct stat st;
  EXPECT_NE(stat((outside + "/MADE.TXT").c_str(), &st), 0);
  EXPECT_NE(stat((outside + "/A.TXT").c_str(), &st), 0);
  EXPECT_EQ(stat((outside + "/keep.txt").c_str(), &st), 0);
}

// A forked child (a crash sweep's run) starts from its parent's cache:
// what the child changes, the parent sees afterwards.
TEST_F(DirCacheTest, WhatAForkedChildChangesItsParentSees) {
  EXPECT_TRUE(Found("C:\\D\\A.TXT"));
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    FileHandle h = p.DosCreate("C:\\D\\BY-CHILD.TXT");
    const bool made = h >= 0 && p.DosClose(h);
    _exit(made && Found("C:\\D\\BY-CHILD.TXT") && p.DosDelete("C:\\D\\A.TXT")
              ? 0
              : 1);
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  Later();
  EXPECT_TRUE(Found("C:\\D\\BY-CHILD.TXT"));
  EXPECT_FALSE(Found("C:\\D\\A.TXT"));
}

}  // namespace
}  // namespace kld

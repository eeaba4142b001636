// Find-first on the host: attribute masks as Wine stores the attributes,
// DOS wildcards, and stamps in local time.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/common/TempMachine.h"

namespace kld {
namespace {

class HostFindTest : public ::testing::Test {
 protected:
  void SetUp() override {
    machine.WriteFile("C:\\D\\NORMAL.TXT", "12345");
    machine.WriteFile("C:\\D\\READONLY.TXT", "r");
    chmod(machine.HostPath("C:\\D\\READONLY.TXT").c_str(), 0444);
    machine.WriteFile("C:\\D\\HIDDEN.TXT", "h");
    machine.WriteFile("C:\\D\\SYSTEM.TXT", "s");
    machine.WriteFile("C:\\D\\.dotted", "d");
    machine.WriteFile("C:\\D\\SUB\\INNER.TXT", "i");
    xattrsWork = SetDosAttrib("C:\\D\\HIDDEN.TXT", "0x2") &&
                 SetDosAttrib("C:\\D\\SYSTEM.TXT", "0x4");
  }
  bool SetDosAttrib(const std::string& path, const std::string& value) {
    return setxattr(machine.HostPath(path).c_str(), "user.DOSATTRIB",
                    value.data(), value.size(), 0) == 0;
  }

  test::TempMachine machine;
  HostPlatform& p = machine.Platform();
  bool xattrsWork = false;
};

TEST_F(HostFindTest, MaskDecidesWhichEntriesAreFound) {
  if (!xattrsWork) GTEST_SKIP() << "no user xattrs on this file system";
  struct Case {
    const char* name;
    uint8_t mask;
    bool found;
    uint8_t attributes;
  } cases[] = {
      {"NORMAL.TXT", 0, true, DosAttr::kArchive},
      {"READONLY.TXT", 0, true, DosAttr::kArchive | DosAttr::kReadOnly},
      {"HIDDEN.TXT", 0, false, 0},
      {"HIDDEN.TXT", DosAttr::kHidden, true,
       DosAttr::kArchive | DosAttr::kHidden},
      {"SYSTEM.TXT", DosAttr::kHidden, false, 0},
      {"SYSTEM.TXT", DosAttr::kSystem, true,
       DosAttr::kArchive | DosAttr::kSystem},
      {".dotted", 0, false, 0},
      {".dotted", DosAttr::kHidden, true, DosAttr::kArchive | DosAttr::kHidden},
      {"SUB", 0, false, 0},
      {"sub", DosAttr::kDirectory, true, DosAttr::kDirectory},
      {"MISSING.TXT", 0xFF, false, 0},
  };
  for (const Case& k : cases) {
    FoundEntry found;
    std::string path = std::string("C:\\D\\") + k.name;
    EXPECT_EQ(p.DosFindFirst(path, k.mask, found), k.found) << k.name;
    if (k.found) {
      EXPECT_EQ(found.attributes, k.attributes) << k.name;
    }
  }
  FoundEntry found;
  ASSERT_TRUE(p.DosFindFirst("c:\\d\\normal.txt", 0, found));
  EXPECT_EQ(found.name, "NORMAL.TXT");  // the name as it is on disk
  EXPECT_EQ(found.size, 5u);
}

TEST_F(HostFindTest, WildcardsMatchTheLastPartWithoutRegardToCase) {
  struct Case {
    const char* pattern;
    uint8_t mask;
    const char* first;  // nullptr: nothing found
  } cases[] = {
      {"C:\\D\\*.TXT", 0, "NORMAL.TXT"},  // hidden and system ones skipped
      {"C:\\D\\*.*", 0, "NORMAL.TXT"},
      {"C:\\D\\*", DosAttr::kDirectory, "NORMAL.TXT"},
      {"C:\\D\\S*", DosAttr::kDirectory, "SUB"},
      {"C:\\D\\r?adonly.*", 0, "READONLY.TXT"},
      {"C:\\D\\NORMAL.T??", 0, "NORMAL.TXT"},
      {"C:\\D\\NORMAL.TXT??", 0, "NORMAL.TXT"},  // trailing ? match nothing
      {"C:\\D\\SUB\\*.*", 0, "INNER.TXT"},
      {"C:\\D\\SU?", 0, nullptr},  // a directory needs the mask
      {"C:\\D\\*.EXE", 0xFF, nullptr},
      {"C:\\NOWHERE\\*.*", 0xFF, nullptr},
  };
  for (const Case& k : cases) {
    FoundEntry found;
    bool any = p.DosFindFirst(k.pattern, k.mask, found);
    EXPECT_EQ(any, k.first != nullptr) << k.pattern;
    if (any && k.first) {
      EXPECT_EQ(found.name, k.first) << k.pattern;
    }
  }
}

TEST_F(HostFindTest, AttributesAreWhatFindFirstReportsWithEveryBitOfTheMask) {
  const uint8_t every = DosAttr::kHidden | DosAttr::kSystem |
                        DosAttr::kDirectory | DosAttr::kVolumeLabel;
  for (const char* path :
       {"C:\\D\\NORMAL.TXT", "c:\\d\\normal.txt", "C:\\D\\READONLY.TXT",
        "C:\\D\\HIDDEN.TXT", "C:\\D\\SYSTEM.TXT", "C:\\D\\.dotted",
        "C:\\D\\SUB", "C:\\D\\sub\\inner.txt", "C:\\D", "C:\\D\\MISSING.TXT",
        "C:\\NOWHERE\\X.TXT", "Q:\\X.TXT", "C:/D/NORMAL.TXT"}) {
    FoundEntry found;
    const int32_t expected =
        p.DosFindFirst(path, every, found) ? found.attributes : -1;
    EXPECT_EQ(p.DosAttributes(path), expected) << path;
  }
  EXPECT_EQ(p.DosAttributes("C:\\D\\NORMAL.TXT"), DosAttr::kArchive);
  EXPECT_EQ(p.DosAttributes("C:\\D\\*.TXT"), -1);  // a name, no pattern
}

TEST_F(HostFindTest, AFolderListingNamesEveryEntryButDotAndDotDot) {
  struct Case {
    const char* folder;
    bool read;
    std::vector<std::string> names;  // sorted
  } cases[] = {
      {"C:\\D",
       true,
       {".dotted", "HIDDEN.TXT", "NORMAL.TXT", "READONLY.TXT", "SUB",
        "SYSTEM.TXT"}},
      {"c:\\d\\sub\\", true, {"INNER.TXT"}},
      {"C:\\NOWHERE\\", true, {}},      // missing: nothing there
      {"C:\\D\\NORMAL.TXT", true, {}},  // a file holds nothing
      {"Q:\\", true, {}},               // no such drive
  };
  for (const Case& k : cases) {
    std::vector<std::string> names = {"left over"};
    EXPECT_EQ(p.DosListFolder(k.folder, names), k.read) << k.folder;
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, k.names) << k.folder;
  }
}

TEST_F(HostFindTest, StampsAreLocalTimeBothWays) {
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  FileHandle h = p.DosOpen("C:\\D\\NORMAL.TXT", 65);
  ASSERT_GE(h, 0);
  // 1999-04-06 02:13:00, the time of day every installed file carries, and
  // a summer date.
  const uint32_t stamps[] = {
      (19u << 9 | 4 << 5 | 6) << 16 | (2 << 11 | 13 << 5),
      (44u << 9 | 7 << 5 | 31) << 16 | (23 << 11 | 59 << 5 | 29)};
  for (uint32_t stamp : stamps) {
    EXPECT_TRUE(p.DosSetStamp(h, stamp));
    FoundEntry found;
    ASSERT_TRUE(p.DosFindFirst("C:\\D\\NORMAL.TXT", 0, found));
    EXPECT_EQ(found.stamp, stamp);
  }
  struct stat st;
  stat(machine.HostPath("C:\\D\\NORMAL.TXT").c_str(), &st);
  struct tm local;
  localtime_r(&st.st_mtime, &local);
  EXPECT_EQ(local.tm_hour, 23);       // local, not UTC
  EXPECT_FALSE(p.DosSetStamp(h, 0));  // month 0 is no date
  p.DosClose(h);
  EXPECT_FALSE(p.DosSetStamp(h, 0x26860000));

  time_t now = time(nullptr);
  localtime_r(&now, &local);
  CalendarDate today = p.DosGetDate();
  EXPECT_EQ(today.year, local.tm_year + 1900);
  EXPECT_EQ(today.month, local.tm_mon + 1);
  unsetenv("TZ");
  tzset();
}

}  // namespace
}  // namespace kld

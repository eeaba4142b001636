// The platform's profile services on its one store of parsed files: a file
// is parsed once per change, whichever name inside the drive leads to it,
// and the platform's own write and another program's are both seen next.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/host/IniEngine.h"
#include "tests/common/TempMachine.h"

namespace kld {
namespace {

TEST(HostProfiles, AFileIsParsedOncePerChangeWhicheverNameLeadsToIt) {
  test::TempMachine machine;
  machine.WriteFile("C:\\SETUP\\REAL.INI", "[s]\r\nk=1\r\n");
  const std::string windows = machine.HostPath("C:\\WINDOWS");
  ASSERT_EQ(symlink("../SETUP/REAL.INI", (windows + "/LINK.INI").c_str()), 0);
  HostPlatform& p = machine.Platform();
  const host::IniStore::Counters& n = p.Profiles().counters();

  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(p.ProfileGet("C:\\SETUP\\REAL.INI", "s", "k", "", 64), "1");
    ASSERT_EQ(p.ProfileGet("c:\\windows\\link.ini", "S", "K", "", 64), "1");
  }
  EXPECT_EQ(n.reads, 1u);
  EXPECT_EQ(n.parses, 1u);

  // Our write goes through the link to the file it names and is read next.
  ASSERT_TRUE(p.ProfilePut("C:\\WINDOWS\\LINK.INI", "s", "k", "2"));
  EXPECT_EQ(p.ProfileGet("C:\\SETUP\\REAL.INI", "s", "k", "", 64), "2");
  EXPECT_EQ(p.ProfileGet("C:\\WINDOWS\\LINK.INI", "s", "k", "", 64), "2");
  EXPECT_EQ(n.parses, 2u);

  // Another program's rewrite in place is seen at the next read.
  machine.WriteFile("C:\\SETUP\\REAL.INI", "[s]\r\nk=3\r\n");
  EXPECT_EQ(p.ProfileGet("C:\\WINDOWS\\LINK.INI", "s", "k", "", 64), "3");
  EXPECT_EQ(n.parses, 3u);
  char linked[64] = {};
  ASSERT_GT(
      readlink((windows + "/LINK.INI").c_str(), linked, sizeof linked - 1), 0);
  EXPECT_STREQ(linked, "../SETUP/REAL.INI") << "the link was replaced";
}

// Every write is whole in its file before it returns, and the renames of a
// step reach the disk before the setup hands over: each folder once, not
// once a write. The write's lock is not held past it.
TEST(HostProfiles, TheFoldersOfAStepsWritesAreFlushedOnceBeforeAHandOver) {
  test::TempMachine machine;
  HostPlatform& p = machine.Platform();
  const host::IniStore::Counters& n = p.Profiles().counters();
  for (const char* value : {"1", "2", "3"}) {
    ASSERT_TRUE(p.ProfilePut("C:\\WINDOWS\\WIN.INI", "s", "k", value));
    ASSERT_TRUE(p.ProfilePut("C:\\WINDOWS\\SYSTEM.INI", "s", "k", value));
  }
  ASSERT_TRUE(p.ProfilePut("C:\\SETUP\\SETUP.INI", "s", "k", "1"));
  EXPECT_EQ(n.folderSyncs, 0u);
  // Another program may write the same file at once: the lock is free.
  host::IniStore other;
  EXPECT_TRUE(
      other.Put(machine.HostPath("C:\\WINDOWS\\WIN.INI"), "s", "o", "1"));
  p.UiWaitForMessage(0);
  EXPECT_EQ(n.folderSyncs, 2u);
  p.UiWaitForMessage(0);
  EXPECT_EQ(n.folderSyncs, 2u);
}

}  // namespace
}  // namespace kld

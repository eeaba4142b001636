#include <gtest/gtest.h>

#include <string>

#include "support/Profile.h"
#include "tests/common/TempMachine.h"

namespace kld {
namespace {

class ProfileTest : public ::testing::Test {
 protected:
  test::TempMachine machine;
  Platform& platform = machine.Platform();
  const CountedString win = "C:\\WINDOWS\\WIN.INI";
};

TEST_F(ProfileTest, AbsentKeysGiveTheDefault) {
  EXPECT_EQ(ProfileRead(platform, win, "KLDSCARD", "SCN", "###").str(), "###");
  EXPECT_EQ(ProfileRead(platform, win, "KLDSCARD", "SCN", "").str(), "");
  machine.WriteFile("C:\\WINDOWS\\WIN.INI", "[KLDSCARD]\r\nVersion=1\r\n");
  EXPECT_EQ(ProfileRead(platform, win, "KLDSCARD", "SCN", "d").str(), "d");
  EXPECT_EQ(ProfileRead(platform, win, "OTHER", "Version", "d").str(), "d");
  EXPECT_EQ(ProfileRead(platform, win, "kldscard", "VERSION", "d").str(), "1");
}

TEST_F(ProfileTest, WritesAreSeenByTheNextRead) {
  EXPECT_TRUE(ProfileWrite(platform, win, "KLDSCARD", "SCN", "QUADRELLO Pro"));
  EXPECT_TRUE(
      ProfileWrite(platform, win, "KLDSCARD", "Version", "06.04.99 02:13"));
  EXPECT_EQ(ProfileRead(platform, win, "KLDSCARD", "SCN", "").str(),
            "QUADRELLO Pro");
  EXPECT_TRUE(ProfileWrite(platform, win, "KLDSCARD", "SCN", "other"));
  EXPECT_EQ(ProfileRead(platform, win, "KLDSCARD", "SCN", "").str(), "other");

  // An empty value deletes the key: no line of it stays.
  EXPECT_TRUE(ProfileWrite(platform, win, "KLDSCARD", "SCN", ""));
  EXPECT_EQ(ProfileRead(platform, win, "KLDSCARD", "SCN", "###").str(), "###");
  EXPECT_EQ(machine.ReadFile("C:\\WINDOWS\\WIN.INI").find("SCN"),
            std::string::npos);
  std::string before = machine.ReadFile("C:\\WINDOWS\\WIN.INI");
  EXPECT_TRUE(ProfileWrite(platform, win, "KLDSCARD", "KLDREG32", ""));
  EXPECT_TRUE(ProfileEraseSection(platform, win, "ABSENT"));
  EXPECT_EQ(machine.ReadFile("C:\\WINDOWS\\WIN.INI"), before);

  EXPECT_TRUE(ProfileEraseSection(platform, win, "KLDSCARD"));
  EXPECT_EQ(ProfileRead(platform, win, "KLDSCARD", "Version", "#").str(), "#");
}

TEST_F(ProfileTest, ValuesAreReadUpTo249Characters) {
  struct Case {
    size_t length, read;
  } cases[] = {{248, 248}, {249, 249}, {250, 249}, {255, 249}};
  for (const Case& c : cases) {
    EXPECT_TRUE(
        ProfileWrite(platform, win, "S", "K", std::string(c.length, 'v')));
    EXPECT_EQ(ProfileRead(platform, win, "S", "K", "").size(), c.read)
        << c.length;
  }
  EXPECT_EQ(
      ProfileRead(platform, win, "S", "ABSENT", std::string(255, 'd')).size(),
      249u);
}

}  // namespace
}  // namespace kld

// What the profile helpers hand the platform: the parts a real INI file
// cannot show (buffer size, absent key or value).
#include <gtest/gtest.h>

#include <string>

#include "support/Profile.h"
#include "tests/support/StubPlatform.h"

namespace kld {
namespace {

TEST(ProfileContractTest, ReadsThroughA250ByteBufferAndCutsTo249) {
  test::StubPlatform stub;
  EXPECT_EQ(
      ProfileRead(stub, "C:\\WINDOWS\\WIN.INI", "KLDSCARD", "SCN", "###").str(),
      "###");
  ASSERT_EQ(stub.profileCalls.size(), 1u);
  EXPECT_EQ(stub.profileCalls[0].bufferSize, 250u);
  EXPECT_EQ(stub.profileCalls[0].file, "C:\\WINDOWS\\WIN.INI");
  EXPECT_EQ(stub.profileCalls[0].section, "KLDSCARD");
  EXPECT_EQ(stub.profileCalls[0].key, "SCN");

  std::string longDefault(255, 'd');
  EXPECT_EQ(ProfileRead(stub, "F", "S", "K", longDefault).size(), 249u);
  EXPECT_EQ(stub.profileCalls[1].value.size(), 249u);

  // A backend that ignores the buffer size still gives 249 at most.
  stub.profileAnswer = std::string(300, 'v');
  EXPECT_EQ(ProfileRead(stub, "F", "S", "K", "").size(), 249u);
}

TEST(ProfileContractTest, EmptyValueDeletesAndErasePassesNoKey) {
  test::StubPlatform stub;
  EXPECT_TRUE(ProfileWrite(stub, "F", "S", "K", "value"));
  EXPECT_TRUE(ProfileWrite(stub, "F", "S", "K", ""));
  EXPECT_TRUE(ProfileEraseSection(stub, "F", "S"));
  ASSERT_EQ(stub.profileCalls.size(), 3u);
  EXPECT_TRUE(stub.profileCalls[0].hasKey && stub.profileCalls[0].hasValue);
  EXPECT_EQ(stub.profileCalls[0].value, "value");
  EXPECT_TRUE(stub.profileCalls[1].hasKey);
  EXPECT_FALSE(stub.profileCalls[1].hasValue);
  EXPECT_FALSE(stub.profileCalls[2].hasKey);
  EXPECT_FALSE(stub.profileCalls[2].hasValue);
  EXPECT_EQ(stub.profileCalls[2].section, "S");
}

// A profile path over the DOS limit never reaches the platform: a Windows
// directory of 252 characters made WIN.INI's path "...\WIN" when cut at
// 255, and the write created a file of that name.
TEST(ProfileContractTest, APathOverTheDosLimitReachesNoProfile) {
  const std::string dir = "C:\\" + std::string(240, 'W') + "\\";
  struct Case {
    const char* what;
    CountedString file;
    bool reaches;
  } cases[] = {
      {"79 characters", "C:\\" + std::string(68, 'D') + "\\WIN.INI", true},
      {"80 characters", "C:\\" + std::string(69, 'D') + "\\WIN.INI", false},
      {"cut at 255", CountedString(dir) + "WIN.INI", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::StubPlatform stub;
    stub.profileAnswer = "stored";
    const CountedString read =
        ProfileRead(stub, c.file, "KLDSCARD", "SCN", "###");
    const bool written = ProfileWrite(stub, c.file, "KLDSCARD", "SCN", "X");
    const bool erased = ProfileEraseSection(stub, c.file, "KLDSCARD");
    EXPECT_EQ(read.str(), c.reaches ? "stored" : "###");
    EXPECT_EQ(written, c.reaches);
    EXPECT_EQ(erased, c.reaches);
    EXPECT_EQ(stub.profileCalls.size(), c.reaches ? 3u : 0u);
  }
}

}  // namespace
}  // namespace kld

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

}  // namespace
}  // namespace kld

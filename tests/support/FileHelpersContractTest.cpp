// What reaches the DOS services: OEM paths, the length limit, the masks.
#include <gtest/gtest.h>

#include <string>

#include "support/FileHelpers.h"
#include "tests/support/StubPlatform.h"

namespace kld {
namespace {

TEST(FileHelpersContractTest, PathsAreOemAndLongOnesAreRefused) {
  std::string at79 = "C:\\" + std::string(76, 'a');
  std::string at80 = at79 + "b";
  test::StubPlatform stub;
  std::string oem;
  EXPECT_TRUE(OemPath(stub, "C:\\K\xE4SE.TXT", oem));
  EXPECT_EQ(oem, "C:\\K\x84SE.TXT");
  EXPECT_TRUE(OemPath(stub, at79, oem));
  EXPECT_EQ(oem, at79);
  EXPECT_FALSE(OemPath(stub, at80, oem));

  // No service sees a path that does not fit: a cut one could name another
  // file.
  EXPECT_EQ(FileOpenHandle(stub, at80, 0), -DosError::kPathNotFound);
  EXPECT_EQ(FileCreateHandle(stub, at80), -DosError::kPathNotFound);
  EXPECT_FALSE(FileRemove(stub, at80));
  EXPECT_FALSE(FileRename(stub, at79, at80));
  EXPECT_EQ(FileStamp(stub, at80), -1);
  EXPECT_FALSE(SetFileStamp(stub, at80, 0));
  EXPECT_EQ(FileSizeOf(stub, at80), -1);
  EXPECT_FALSE(AppendTextLine(stub, at80, "x"));
  EXPECT_TRUE(stub.opened.empty());
  EXPECT_TRUE(stub.finds.empty());

  EXPECT_EQ(FileOpenHandle(stub, at79, 0), -DosError::kFileNotFound);
  EXPECT_EQ(stub.opened, std::vector<std::string>({at79}));
}

TEST(FileHelpersContractTest, ExistenceUsesMaskZeroAndDirectoriesMask16) {
  test::StubPlatform stub;
  FoundEntry dir;
  dir.attributes = DosAttr::kDirectory;
  stub.entries["C:\\WINDOWS"] = dir;
  FoundEntry file;
  file.stamp = 0x268611A0u;
  stub.entries["C:\\WINDOWS\\WIN.INI"] = file;

  EXPECT_FALSE(FileExists(stub, "C:\\WINDOWS"));
  EXPECT_EQ(stub.finds.back().mask, 0);
  EXPECT_EQ(FileStamp(stub, "C:\\WINDOWS\\WIN.INI"), 0x268611A0);
  EXPECT_TRUE(DirExists(stub, "C:\\WINDOWS\\"));
  EXPECT_EQ(stub.finds.back().pattern, "C:\\WINDOWS");
  EXPECT_EQ(stub.finds.back().mask, DosAttr::kDirectory);
  EXPECT_TRUE(DirExists(stub, "C:\\WINDOWS"));
  EXPECT_FALSE(DirExists(stub, "C:\\WINDOWS\\WIN.INI"));
}

TEST(FileHelpersContractTest, MakeDirPathCreatesParentsFirst) {
  struct Case {
    std::string path;
    std::vector<std::string> made;
  } cases[] = {
      {"C:\\A\\B\\", {"C:\\A", "C:\\A\\B"}},
      {"C:\\A\\B", {"C:\\A", "C:\\A\\B"}},
      {"C:\\", {}},
      {"C:", {}},
      {"C:\\WINDOWS\\INF", {"C:\\WINDOWS\\INF"}},
      {"AB:", {"AB:"}},  // no parent to climb to, and no endless climb
      {"C:\\" + std::string(120, 'x') + "\\" + std::string(10, 'y'),
       {"C:\\" + std::string(120, 'x')}},  // over 127: refused, not cut
  };
  for (const Case& c : cases) {
    test::StubPlatform stub;
    FoundEntry dir;
    dir.attributes = DosAttr::kDirectory;
    stub.entries["C:\\WINDOWS"] = dir;
    MakeDirPath(stub, c.path);
    EXPECT_EQ(stub.made, c.made) << c.path;
  }
}

}  // namespace
}  // namespace kld

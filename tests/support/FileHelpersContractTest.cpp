// What reaches the DOS services: OEM paths, the length limit, the masks.
#include <gtest/gtest.h>

#include <iterator>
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

TEST(FileHelpersContractTest, ExistenceSeesWhatMaskZeroAndMask16Would) {
  // Files and directories with each attribute that hides them from a
  // find-first with mask 0 (FileExists) or 16 (DirExists).
  test::StubPlatform stub;
  auto add = [&](const std::string& path, uint8_t attributes) {
    FoundEntry entry;
    entry.attributes = attributes;
    entry.stamp = 0x268611A0u;
    stub.entries[path] = entry;
  };
  add("C:\\WINDOWS", DosAttr::kDirectory);
  add("C:\\WINDOWS\\WIN.INI", DosAttr::kArchive);
  add("C:\\WINDOWS\\RO.INI", DosAttr::kReadOnly);
  add("C:\\WINDOWS\\HIDDEN.INI", DosAttr::kHidden | DosAttr::kArchive);
  add("C:\\WINDOWS\\SYSTEM.INI", DosAttr::kSystem);
  add("C:\\WINDOWS\\INF", DosAttr::kDirectory | DosAttr::kHidden);
  add("C:\\WINDOWS\\SYS", DosAttr::kDirectory | DosAttr::kSystem);
  add("C:\\WINDOWS\\RODIR", DosAttr::kDirectory | DosAttr::kReadOnly);
  struct Case {
    const char* path;
    bool file, dir;
  } cases[] = {
      {"C:\\WINDOWS", false, true},
      {"C:\\WINDOWS\\", false, true},
      {"C:\\WINDOWS\\WIN.INI", true, false},
      {"C:\\WINDOWS\\RO.INI", true, false},
      {"C:\\WINDOWS\\HIDDEN.INI", false, false},
      {"C:\\WINDOWS\\SYSTEM.INI", false, false},
      {"C:\\WINDOWS\\INF", false, false},
      {"C:\\WINDOWS\\SYS", false, false},
      {"C:\\WINDOWS\\RODIR", false, true},
      {"C:\\WINDOWS\\NONE.INI", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FileExists(stub, c.path), c.file) << c.path;
    EXPECT_EQ(DirExists(stub, c.path), c.dir) << c.path;
  }
  // One attribute look each, but for the name that ends in a backslash;
  // find-first stays for the stamp.
  ASSERT_EQ(stub.finds.size(), 1u);
  EXPECT_EQ(stub.finds[0].pattern, "C:\\WINDOWS\\");
  EXPECT_EQ(stub.attributeCalls.size(), 2 * std::size(cases) - 1);
  EXPECT_EQ(stub.attributeCalls.back(), "C:\\WINDOWS\\NONE.INI");
  EXPECT_EQ(FileStamp(stub, "C:\\WINDOWS\\WIN.INI"), 0x268611A0);
  ASSERT_EQ(stub.finds.size(), 2u);
  EXPECT_EQ(stub.finds.back().mask, 0);
}

TEST(FileHelpersContractTest, PathsTheAttributesCannotAnswerAreFound) {
  // Wildcards match on find-first only; devices and a name that ends in a
  // backslash (none) are reported differently by the attributes.
  struct Case {
    std::string path;
    bool byFind;
  } cases[] = {
      {"C:\\WINDOWS\\*.INI", true},
      {"C:\\WINDOWS\\WIN.IN?", true},
      {"C:\\WINDOWS\\WIN.INI\\", true},
      {"C:\\WINDOWS\\NUL", true},
      {"C:\\WINDOWS\\nul.txt", true},
      {"C:\\WINDOWS\\COM1", true},
      {"C:\\WINDOWS\\lpt9.dat", true},
      {"C:\\WINDOWS\\CON .X", true},
      {"C:", true},
      {"C:\\WINDOWS\\COM10", false},
      {"C:\\WINDOWS\\NULL.DLL", false},
      {"C:\\WINDOWS\\AUXDRV.SYS", false},
      {"C:\\WINDOWS\\WIN.INI", false},
  };
  for (const Case& c : cases) {
    test::StubPlatform stub;
    EXPECT_FALSE(FileExists(stub, c.path));
    EXPECT_EQ(stub.finds.size(), c.byFind ? 1u : 0u) << c.path;
    EXPECT_EQ(stub.attributeCalls.size(), c.byFind ? 0u : 1u) << c.path;
    if (c.byFind) {
      EXPECT_EQ(stub.finds[0].pattern, c.path);
      EXPECT_EQ(stub.finds[0].mask, 0);
    }
  }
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

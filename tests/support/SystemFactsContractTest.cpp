// System facts from a platform that answers from fields: version words,
// directories as reported, version blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/Switches.h"
#include "support/SystemFacts.h"
#include "tests/support/StubPlatform.h"

namespace kld {
namespace {

TEST(SystemFactsContractTest, Windows95OrLaterByTheVersionWord) {
  struct Case {
    int major, minor;
    bool later;
  } cases[] = {
      {3, 95, true},  {3, 10, false}, {4, 0, true},  {3, 89, true},
      {3, 88, false}, {5, 1, true},   {2, 89, true}, {3, 0, false},
  };
  test::StubPlatform stub;
  for (const Case& c : cases) {
    stub.version = static_cast<uint16_t>(c.major | c.minor << 8);
    EXPECT_EQ(IsWindows95OrLater(stub), c.later) << c.major << "." << c.minor;
  }
}

TEST(SystemFactsContractTest, StartupPathsEndWithOneBackslash) {
  struct Case {
    std::string module, windows, programDir, windowsDir;
  } cases[] = {
      {"C:\\SETUP\\INST7316.EXE", "C:\\WINDOWS", "C:\\SETUP\\",
       "C:\\WINDOWS\\"},
      {"A:\\INST7316.EXE", "C:\\", "A:\\", "C:\\"},
      // The module path comes in the OEM code page.
      {"C:\\GER\x84T\\I.EXE", "D:\\WIN", "C:\\GER\xE4T\\", "D:\\WIN\\"},
      {"C:\\S\\I.EXE", std::string(300, 'w'), "C:\\S\\",
       std::string(254, 'w') + "\\"},
  };
  for (const Case& c : cases) {
    test::StubPlatform stub;
    stub.modulePath = c.module;
    stub.windowsDir = c.windows;
    CountedString programDir, windowsDir;
    InitStartupPaths(stub, programDir, windowsDir);
    EXPECT_EQ(programDir.str(), c.programDir) << c.module;
    EXPECT_EQ(windowsDir.str(), c.windowsDir) << c.windows;
  }
}

TEST(SystemFactsContractTest, NtLibraryDecidesBeforeTheVersion) {
  test::StubPlatform stub;
  CountedString programDir, windowsDir;
  InitStartupPaths(stub, programDir, windowsDir);
  stub.version = 3 | 10 << 8;
  EXPECT_EQ(GetPlatformKind(stub, windowsDir), PlatformKind::kWin31);
  stub.version = 3 | 95 << 8;
  EXPECT_EQ(GetPlatformKind(stub, windowsDir), PlatformKind::kWin95);
  stub.entries["C:\\WINDOWS\\SYSTEM32\\NTDLL.DLL"] = FoundEntry{};
  EXPECT_EQ(GetPlatformKind(stub, windowsDir), PlatformKind::kWinNT);
  stub.version = 3 | 10 << 8;
  EXPECT_EQ(GetPlatformKind(stub, windowsDir), PlatformKind::kWinNT);
  // A hidden NT library is not seen: back to the version number.
  stub.entries["C:\\WINDOWS\\SYSTEM32\\NTDLL.DLL"].attributes =
      DosAttr::kHidden;
  EXPECT_EQ(GetPlatformKind(stub, windowsDir), PlatformKind::kWin31);
}

std::vector<uint8_t> FixedInfo(uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
  std::vector<uint8_t> block(52, 0);
  uint32_t ms = static_cast<uint32_t>(a) << 16 | b;
  uint32_t ls = static_cast<uint32_t>(c) << 16 | d;
  for (int i = 0; i < 4; ++i) {
    block[8 + i] = static_cast<uint8_t>(ms >> (8 * i));
    block[12 + i] = static_cast<uint8_t>(ls >> (8 * i));
  }
  return block;
}

TEST(SystemFactsContractTest, FileVersionTextFromFixedInfoOrTimeOfDay) {
  const std::string path = "C:\\WINDOWS\\SYSTEM\\KRNL386.EXE";
  struct Case {
    std::vector<uint8_t> block;
    bool queryWorks;
    uint32_t time;  // time word of the file's stamp
    std::string text;
  } cases[] = {
      {FixedInfo(4, 0, 1, 2), true, 0, "4.00.1.2"},
      {FixedInfo(3, 10, 0, 103), true, 0, "3.10.0.103"},
      {FixedInfo(12, 345, 6, 7), true, 0, "12.345.6.7"},
      {FixedInfo(65535, 65535, 65535, 65535), true, 0,
       "65535.65535.65535.65535"},
      {{}, true, 14 << 11 | 5 << 5, "14.05"},
      {{}, true, 9 << 11 | 30 << 5, "9.30"},
      {{}, true, 0, "0.00"},
      {FixedInfo(4, 0, 1, 2), false, 2 << 11 | 13 << 5, "2.13"},
      {std::vector<uint8_t>(12, 0), true, 2 << 11 | 13 << 5, "2.13"},
  };
  for (const Case& c : cases) {
    test::StubPlatform stub;
    FoundEntry file;
    file.stamp = 0x26860000u | c.time;
    stub.entries[path] = file;
    stub.versionBlock = c.block;
    stub.versionQueryWorks = c.queryWorks;
    EXPECT_EQ(FileVersionText(stub, path).str(), c.text);
  }
  test::StubPlatform stub;
  stub.versionBlock = FixedInfo(4, 0, 1, 2);
  EXPECT_EQ(FileVersionText(stub, path).str(), "");  // absent file
  FoundEntry system;
  system.attributes = DosAttr::kSystem;
  stub.entries[path] = system;
  EXPECT_EQ(FileVersionText(stub, path).str(), "");  // unseen file
}

TEST(SystemFactsContractTest, SwitchesReadTheWordsBehindTheProgram) {
  const std::vector<CountedString> words =
      SplitCommandWords("C:\\SETUP\\I.EXE nointro scn=A_B");
  EXPECT_TRUE(HasSwitchIn(words, "NOINTRO"));
  EXPECT_FALSE(HasSwitchIn(words, "noexit"));
  EXPECT_EQ(SwitchValueIn(words, "scn", "x").str(), "A B");
}

}  // namespace
}  // namespace kld

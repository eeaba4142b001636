// The host companion on a Wine prefix with a registry: each command's
// changes reach Wine as one REGEDIT4 file for `reg import` (the file gone
// again afterwards), and a key is removed "if empty" only after Wine said
// it holds nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "companion/Registration.h"
#include "companion/WineRegistry.h"
#include "tests/common/TempMachine.h"

namespace kld::companion {
namespace {

constexpr const char* kImportFile = "C:\\WINDOWS\\KLDWINE.REG";
constexpr const char* kUninstallKey =
    "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\"
    "Uninstall\\";

const std::map<std::string, std::string> kKeys = {
    {"KLDREGDS", "QUADRELLO - terminal driver"},
    {"KLDREGDSM", "QUADRELLO - mouse driver"},
    {"KLDREGUS", "C:\\WINDOWS\\setupkld.exe uninstall scn=QUADRELLO"},
    {"KLDREGUSM",
     "C:\\WINDOWS\\setupkld.exe uninstall scn=QUADRELLO onlymouse"},
    {"KLDREGCS", "Serial mousedevice attached to QUADRELLO"},
};

std::string Read(const std::string& key) {
  auto it = kKeys.find(key);
  return it == kKeys.end() ? "" : it->second;
}

// Wine as the store meets it: every call written down (an import with the
// file's text at that moment), answered from the test's table.
struct FakeWine {
  explicit FakeWine(test::TempMachine& m) : machine(m) {}
  test::TempMachine& machine;
  int importCode = 0;
  int queryCode = 0;
  std::string queryOutput = "\r\n";
  std::vector<std::string> calls;

  WineRunner Runner() {
    return [this](const std::vector<std::string>& words, std::string& out) {
      std::string call;
      for (const std::string& w : words) call += (call.empty() ? "" : " ") + w;
      if (words.size() == 3 && words[1] == "import") {
        call += "\n" + (machine.Exists(words[2]) ? machine.ReadFile(words[2])
                                                 : std::string("<no file>"));
        calls.push_back(call);
        return importCode;
      }
      calls.push_back(call);
      out = queryOutput;
      return queryCode;
    };
  }
};

TEST(WineRegistry, EachCommandIsOneImportOfItsChanges) {
  test::TempMachine machine;
  FakeWine wine(machine);
  WineRegistry store(machine.Platform(), kImportFile, wine.Runner());
  EXPECT_EQ(Register("inst", Read, "C:\\WINDOWS\\", store), "OK");
  EXPECT_EQ(Register("autou", Read, "C:\\WINDOWS\\", store), "OK");
  ASSERT_EQ(wine.calls.size(), 2u);
  EXPECT_EQ(wine.calls[0],
            std::string("reg import C:\\WINDOWS\\KLDWINE.REG\n") +
                "REGEDIT4\r\n"
                "\r\n[" +
                kUninstallKey +
                "KLDSCARD]\r\n"
                "\"DisplayName\"=\"QUADRELLO - terminal driver\"\r\n"
                "\"UninstallString\"=\"C:\\\\WINDOWS\\\\setupkld.exe "
                "uninstall scn=QUADRELLO\"\r\n"
                "\r\n[" +
                kUninstallKey +
                "KLDSCARD Mouse]\r\n"
                "\"DisplayName\"=\"QUADRELLO - mouse driver\"\r\n"
                "\"UninstallString\"=\"C:\\\\WINDOWS\\\\setupkld.exe "
                "uninstall scn=QUADRELLO onlymouse\"\r\n"
                "\r\n[HKEY_LOCAL_MACHINE\\Software\\KALDORAN\\KLDSCARD\\"
                "SerialMouse]\r\n"
                "\"Description\"=\"Serial mousedevice attached to "
                "QUADRELLO\"\r\n");
  EXPECT_EQ(wine.calls[1],
            "reg import C:\\WINDOWS\\KLDWINE.REG\n"
            "REGEDIT4\r\n"
            "\r\n[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\"
            "CurrentVersion\\Run]\r\n"
            "\"KLDSCARD card server\"=-\r\n");
  // The file was only the way in.
  EXPECT_FALSE(machine.Exists(kImportFile));
}

// "uninst" takes its keys away, then the maker's key only when Wine says it
// is empty; a key Wine does not know is left alone, and a Wine that cannot
// answer fails the command.
TEST(WineRegistry, MakersKeyGoesOnlyWhenWineSaysItIsEmpty) {
  const std::string removals =
      "reg import C:\\WINDOWS\\KLDWINE.REG\nREGEDIT4\r\n"
      "\r\n[-" +
      std::string(kUninstallKey) + "KLDSCARD]\r\n" + "\r\n[-" + kUninstallKey +
      "KLDSCARD Mouse]\r\n" +
      "\r\n[-HKEY_LOCAL_MACHINE\\Software\\KALDORAN\\KLDSCARD]\r\n";
  const std::string query = "reg query HKEY_LOCAL_MACHINE\\Software\\KALDORAN";
  const std::string removeMaker =
      "reg import C:\\WINDOWS\\KLDWINE.REG\nREGEDIT4\r\n"
      "\r\n[-HKEY_LOCAL_MACHINE\\Software\\KALDORAN]\r\n";
  struct Case {
    const char* name;
    int queryCode;
    std::string queryOutput;
    std::string answer;
    std::vector<std::string> calls;
  } cases[] = {
      {"empty", 0, "\r\n", "OK", {removals, query, removeMaker}},
      {"empty, named",
       0,
       "\r\nHKEY_LOCAL_MACHINE\\Software\\KALDORAN\r\n",
       "OK",
       {removals, query, removeMaker}},
      {"another product's key",
       0,
       "\r\nHKEY_LOCAL_MACHINE\\Software\\KALDORAN\\OTHER\r\n",
       "OK",
       {removals, query}},
      {"a value",
       0,
       "\r\nHKEY_LOCAL_MACHINE\\Software\\KALDORAN\r\n    Owner    REG_SZ    "
       "x\r\n\r\n",
       "OK",
       {removals, query}},
      {"not there", 1, "", "OK", {removals, query}},
      {"Wine did not answer",
       -1,
       "",
       "cannot write the registry",
       {removals, query}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempMachine machine;
    FakeWine wine(machine);
    wine.queryCode = c.queryCode;
    wine.queryOutput = c.queryOutput;
    WineRegistry store(machine.Platform(), kImportFile, wine.Runner());
    EXPECT_EQ(Register("uninst", Read, "C:\\WINDOWS\\", store), c.answer);
    EXPECT_EQ(wine.calls, c.calls);
    EXPECT_FALSE(machine.Exists(kImportFile));
  }
}

// An import that Wine refuses, or a file that cannot be written, is a
// registry that could not be written; no file stays behind.
TEST(WineRegistry, FailedImportIsACommandThatFailed) {
  test::TempMachine machine;
  FakeWine wine(machine);
  wine.importCode = 1;
  WineRegistry store(machine.Platform(), kImportFile, wine.Runner());
  EXPECT_EQ(Register("autoi", Read, "C:\\WINDOWS\\", store),
            "cannot write the registry");
  EXPECT_EQ(wine.calls.size(), 1u);
  EXPECT_FALSE(machine.Exists(kImportFile));

  FakeWine unused(machine);
  WineRegistry nowhere(machine.Platform(), "C:\\NOWHERE\\KLDWINE.REG",
                       unused.Runner());
  EXPECT_EQ(Register("autoi", Read, "C:\\WINDOWS\\", nowhere),
            "cannot write the registry");
  EXPECT_TRUE(unused.calls.empty());
}

TEST(WineRegistry, PrefixWithRegistryAndWineAtHand) {
  test::TempMachine machine;
  EXPECT_FALSE(HasWineRegistry(machine.Prefix()));
  std::ofstream(machine.Prefix() + "/user.reg") << "WINE REGISTRY Version 2\n";
  EXPECT_TRUE(HasWineRegistry(machine.Prefix()));
  EXPECT_FALSE(HasWineRegistry(""));

  const std::string tool = machine.HostPath("C:\\SETUP\\fakewine");
  machine.WriteFile("C:\\SETUP\\fakewine", "#!/bin/sh\n");
  EXPECT_FALSE(ProgramAtHand(tool, "")) << "no run bit";
  chmod(tool.c_str(), 0755);
  EXPECT_TRUE(ProgramAtHand(tool, ""));
  const std::string folder = machine.HostPath("C:\\SETUP");
  EXPECT_TRUE(ProgramAtHand("fakewine", "/nonexistent:" + folder));
  EXPECT_FALSE(ProgramAtHand("fakewine", "/nonexistent"));
  EXPECT_FALSE(ProgramAtHand("", folder));
  EXPECT_FALSE(ProgramAtHand(folder, "")) << "a folder";
}

// RunWine hands the prefix on and gives back the program's output and code.
TEST(WineRegistry, RunWineRunsTheProgramOnThePrefix) {
  test::TempMachine machine;
  const std::string tool = machine.HostPath("C:\\SETUP\\fakewine");
  machine.WriteFile("C:\\SETUP\\fakewine",
                    "#!/bin/sh\necho \"$WINEPREFIX $*\"\necho noise >&2\n"
                    "exit 3\n");
  chmod(tool.c_str(), 0755);
  std::string output;
  EXPECT_EQ(RunWine(tool, "/the/prefix", {"reg", "query", "A B"}, output), 3);
  EXPECT_EQ(output, "/the/prefix reg query A B\n");
  EXPECT_EQ(RunWine("/nonexistent/wine", "/p", {"reg"}, output), -1);
}

}  // namespace
}  // namespace kld::companion

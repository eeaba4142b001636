// The host setup program as a script and a terminal run it: its exit code
// with KLD_EXIT_CODE=1, KLD_ANSWERS=yes through a whole install, and an
// install through a launcher on a terminal, each box asked there once.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "archive/ArchiveWriter.h"
#include "install/FileTable.h"
#include "szdd/Szdd.h"
#include "tests/common/ChildProcess.h"
#include "tests/common/TempMachine.h"
#include "tests/launchers/HostProcess.h"

namespace kld {
namespace {

using test::Ended;
using test::MachineEnvironment;
using test::Occurrences;

constexpr const char* kUninstallQuestion =
    "Are you sure to uninstall the QUADRELLO driver?";
constexpr const char* kInstalled = "QUADRELLO succesfully installed";

// The build's own setup program with an archive of sample payload files
// whose companion is the stand-in that answers OK: a setup file the host
// runs as a user would.
// imageSize: where the program's image ends and the archive begins.
std::string RealSetupFile(size_t& imageSize) {
  std::ifstream in(test::BuiltProgram("Inst7316.exe"), std::ios::binary);
  std::string image((std::istreambuf_iterator<char>(in)),
                    std::istreambuf_iterator<char>());
  EXPECT_FALSE(image.empty());
  imageSize = image.size();
  std::vector<archive::ArchiveEntry> entries;
  for (int row = 0; row <= install::kInstallFileTableHigh; ++row) {
    const std::string name = install::kInstallFileTable[row].name;
    const std::string bytes = name == "KLDREG32.EXE"
                                  ? "#!/bin/sh\nexec '" +
                                        test::StandinPath("companion_ok") +
                                        "' \"$@\"\n"
                                  : "sample " + name + "\r\n";
    entries.push_back(
        {name, szdd::Compress(reinterpret_cast<const uint8_t*>(bytes.data()),
                              bytes.size())});
  }
  return archive::SetupFileBytes(image, entries);
}

class HostSetupProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    setupFile = RealSetupFile(imageSize);
    machine.WriteFile("C:\\SETUP\\setupkld.exe", setupFile);
  }
  Ended Run(const std::vector<std::string>& words,
            const std::vector<std::string>& settings) {
    // Started from a shell, the setup file needs its run bit.
    chmod(machine.HostPath("C:\\SETUP\\setupkld.exe").c_str(), 0755);
    return test::RunIn(machine.HostPath("C:\\SETUP"),
                       machine.HostPath("C:\\SETUP\\setupkld.exe"), words,
                       MachineEnvironment(machine.Prefix(), settings));
  }
  // The setup file with one byte of its archive changed: the run finds it
  // damaged. A byte of the program's own image could stop a build's start
  // before any check (its tables of globals, in a sanitizer build).
  std::string Damaged() const {
    std::string file = setupFile;
    file[imageSize + (file.size() - imageSize) / 2] ^= 0x55;
    return file;
  }
  std::string Log() {
    return machine.Exists("C:\\WINDOWS\\setupkld.log")
               ? machine.ReadFile("C:\\WINDOWS\\setupkld.log")
               : "<none>";
  }

  test::TempMachine machine;
  std::string setupFile;
  size_t imageSize = 0;
};

TEST_F(HostSetupProgram, ExitCodeSaysHowTheRunEndedWhenAskedFor) {
  struct Case {
    const char* name;
    std::vector<std::string> words;
    std::vector<std::string> settings;
    bool damaged;
    int code;
  } cases[] = {
      {"success, reports acknowledged by themselves",
       {"nointro"},
       {"KLD_EXIT_CODE=1", "KLD_ANSWERS="},
       false,
       0},
      {"yes confirms, and the success box does not spend it",
       {},
       {"KLD_EXIT_CODE=1", "KLD_ANSWERS=yes"},
       false,
       0},
      {"not confirmed", {}, {"KLD_EXIT_CODE=1", "KLD_ANSWERS=no"}, false, 64},
      {"damaged setup file",
       {"nointro"},
       {"KLD_EXIT_CODE=1", "KLD_ANSWERS="},
       true,
       5},
      {"damaged, without the setting", {"nointro"}, {"KLD_ANSWERS="}, true, 0},
      {"damaged, another value", {"nointro"}, {"KLD_EXIT_CODE=yes"}, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    machine.WriteFile("C:\\SETUP\\setupkld.exe",
                      c.damaged ? Damaged() : setupFile);
    machine.WriteFile("C:\\WINDOWS\\WIN.INI", "[windows]\r\n");
    Ended ended = Run(c.words, c.settings);
    EXPECT_EQ(ended.status, c.code) << ended.output << Log();
  }
}

// The setup's refusals are in its log, and a script finds the reason there:
// a damaged setup file is refused before it replaces the placed one.
TEST_F(HostSetupProgram, DamagedSetupFileIsRefusedInTheLog) {
  machine.WriteFile("C:\\SETUP\\setupkld.exe", Damaged());
  Ended ended = Run({"nointro"}, {"KLD_EXIT_CODE=1", "KLD_ANSWERS="});
  EXPECT_EQ(ended.status, 5);
  EXPECT_EQ(
      Log(),
      "  ERROR: damaged setup file not placed: C:\\SETUP\\setupkld.exe\r\n");
  EXPECT_EQ(Occurrences(ended.output, "The setup file is corrupted!"), 1u);
}

// A shell's questions about a program are answered without a machine and
// without a run; any other command line is a run's.
TEST_F(HostSetupProgram, HelpAndVersionAreAnsweredWithoutARun) {
  struct Case {
    const char* program;
    std::vector<std::string> words;
    int code;
    const char* said;  // in the output
  } cases[] = {
      {"Inst7316.exe", {"--help"}, 0, "KLD_EXIT_CODE=1"},
      {"Inst7316.exe", {"--version"}, 0, "Inst7316.exe V2.13.02"},
      {"tools/samplepkg/make-sample-package", {"--help"}, 0, "OUTDIR"},
      {"tools/samplepkg/make-sample-package",
       {"--version"},
       0,
       "make-sample-package V2.13.02"},
      {"tools/samplepkg/make-sample-package", {}, 2, "usage:"},
  };
  // No machine at all: a run would end with 1 and say so.
  const std::vector<std::string> env =
      MachineEnvironment(machine.Prefix() + "/none", {"KLD_EXIT_CODE=1"});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " +
                 (c.words.empty() ? "" : c.words[0]));
    Ended ended = test::RunIn(machine.HostPath("C:\\SETUP"),
                              test::BuiltProgram(c.program), c.words, env);
    EXPECT_EQ(ended.status, c.code) << ended.output;
    EXPECT_NE(ended.output.find(c.said), std::string::npos) << ended.output;
  }
  // --help with another word is a run's command line: no machine, code 1.
  Ended ended = test::RunIn(machine.HostPath("C:\\SETUP"),
                            test::BuiltProgram("Inst7316.exe"),
                            {"--help", "nointro"}, env);
  EXPECT_EQ(ended.status, 1) << ended.output;
  EXPECT_EQ(ended.output.find("usage:"), std::string::npos) << ended.output;
}

// A word the run does not know is ignored, as it always was, and named.
TEST_F(HostSetupProgram, IgnoredWordsAreNamed) {
  Ended ended = Run({"unistall", "NoIntro", "scn=A_B", "nomause"},
                    {"KLD_EXIT_CODE=1", "KLD_ANSWERS="});
  EXPECT_EQ(ended.status, 0) << ended.output << Log();
  EXPECT_EQ(Occurrences(ended.output, "ignored word: "), 2u) << ended.output;
  EXPECT_EQ(Occurrences(ended.output, "ignored word: unistall\n"), 1u);
  EXPECT_EQ(Occurrences(ended.output, "ignored word: nomause\n"), 1u);
  // The drivers were installed, the words logged as typed.
  EXPECT_TRUE(machine.Exists("C:\\WINDOWS\\MCARD.DLL"));
  EXPECT_NE(Log().find("  unistall\r\n"), std::string::npos) << Log();
}

// KLD_TRACE=1 tells every failed call on standard error and changes
// nothing else: the same log, the same end.
TEST_F(HostSetupProgram, TheTraceSettingTellsFailedCallsAndChangesNothingElse) {
  Ended plain = Run({"nointro"}, {"KLD_EXIT_CODE=1", "KLD_ANSWERS="});
  const std::string plainLog = Log();
  Ended traced =
      Run({"nointro"}, {"KLD_EXIT_CODE=1", "KLD_ANSWERS=", "KLD_TRACE=1"});
  EXPECT_EQ(plain.status, 0) << plain.output;
  EXPECT_EQ(traced.status, 0) << traced.output;
  EXPECT_EQ(Log(), plainLog);
  EXPECT_EQ(Occurrences(plain.output, "trace: "), 0u) << plain.output;
  // The tray program the first run placed is a sample, no program: its
  // start fails.
  EXPECT_NE(
      traced.output.find("trace: ProgramStart "
                         "\"C:\\WINDOWS\\SYSTEM\\KLDPCSCT.EXE close\" -> 11"),
      std::string::npos)
      << traced.output;
}

// Through a launcher on a terminal: the question is asked there once and
// answered, the install runs to its success box, and the launcher ends with
// the setup's code.
TEST_F(HostSetupProgram, LauncherOnATerminalInstallsWithTheAnswersTyped) {
  Ended ended = test::RunOnTerminal(
      machine.HostPath("C:\\SETUP"),
      test::BuiltProgram("launchers/KLD_NOMS.EXE"),
      MachineEnvironment(machine.Prefix(), {"KLD_EXIT_CODE=1"}),
      {{"[Yes/No]? ", "y\n"}, {"[OK]? ", "\n"}});
  EXPECT_EQ(ended.status, 0) << ended.output;
  EXPECT_EQ(Occurrences(ended.output, "Continue?"), 1u) << ended.output;
  EXPECT_EQ(Occurrences(ended.output, kInstalled), 1u) << ended.output;
  EXPECT_EQ(Occurrences(ended.output, "[message box]"), 0u) << ended.output;
  EXPECT_TRUE(machine.Exists("C:\\WINDOWS\\MCARD.DLL"));
  EXPECT_NE(Log().find("  nomouse\r\n"), std::string::npos) << Log();

  // The uninstall launcher, answered No: nothing removed, code 64.
  ended = test::RunOnTerminal(
      machine.HostPath("C:\\SETUP"),
      test::BuiltProgram("launchers/KLD_UNIN.EXE"),
      MachineEnvironment(machine.Prefix(), {"KLD_EXIT_CODE=1"}),
      {{"[Yes/No]? ", "n\n"}});
  EXPECT_EQ(ended.status, 64) << ended.output;
  EXPECT_EQ(Occurrences(ended.output, kUninstallQuestion), 1u) << ended.output;
  EXPECT_TRUE(machine.Exists("C:\\WINDOWS\\MCARD.DLL"));
}

}  // namespace
}  // namespace kld

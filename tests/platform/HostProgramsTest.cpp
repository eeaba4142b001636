// Program start on the host: found as Windows finds it, started without a
// shell and without leaving a zombie; Windows programs go through Wine.
#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/common/TempMachine.h"
#include "tests/common/Waiting.h"

namespace kld {
namespace {

// Written by a started program, so the test waits for its file to appear.
std::string WaitForFile(test::TempMachine& machine, const std::string& path) {
  std::string text;
  test::Eventually([&] {
    text = machine.Exists(path) ? machine.ReadFile(path) : "";
    return !text.empty() && text.back() == '\n';
  });
  return text;
}

// A script that records its arguments and its machine into <script>.out.
const char kRecorder[] =
    "#!/bin/sh\n"
    "{ for a in \"$@\"; do echo \"$a\"; done; echo \"prefix=$WINEPREFIX\"; }"
    " > \"$0.tmp\" && mv \"$0.tmp\" \"$0.out\"\n";

class HostProgramsTest : public ::testing::Test {
 protected:
  test::TempMachine machine;
  HostPlatform& p = machine.Platform();
};

TEST_F(HostProgramsTest, StartsScriptsWithWordsTakenLiterally) {
  // No run bit: a Windows disk has none. Words are split at blanks and
  // reach the program as they are, shell syntax included.
  machine.WriteFile("C:\\SETUP\\RECORD.EXE", kRecorder);
  EXPECT_GT(p.ProgramStart("record one  $(touch x) `touch y` \xC4", 5), 31u);
  EXPECT_EQ(WaitForFile(machine, "C:\\SETUP\\RECORD.EXE.out"),
            "one\n$(touch\nx)\n`touch\ny`\n\xC3\x84\nprefix=" +
                machine.Prefix() + "\n");
  EXPECT_FALSE(machine.Exists("C:\\SETUP\\x"));
  EXPECT_FALSE(machine.Exists("C:\\SETUP\\y"));
  // The starter has no child left behind, running or ended.
  int status;
  EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

// As on Windows, an unquoted program name ends at the first blank: with a
// program in C:\MY WIN, a planted C:\MY.EXE runs instead. A quoted name is
// the whole path, and the words behind it are the arguments.
TEST_F(HostProgramsTest, AQuotedProgramNameMayHoldBlanks) {
  struct Case {
    const char* line;
    const char* ran;   // the recorder that ran
    const char* args;  // what it recorded before its prefix line
  } cases[] = {
      {"C:\\MY WIN\\SYSTEM\\TRAY.EXE close", "C:\\MY.EXE",
       "WIN\\SYSTEM\\TRAY.EXE\nclose\n"},
      {"\"C:\\MY WIN\\SYSTEM\\TRAY.EXE\" close", "C:\\MY WIN\\SYSTEM\\TRAY.EXE",
       "close\n"},
      {"  \"C:\\MY WIN\\SYSTEM\\TRAY\"  a \"b c\"",
       "C:\\MY WIN\\SYSTEM\\TRAY.EXE", "a\n\"b\nc\"\n"},
      {"\"C:\\MY WIN\\SYSTEM\\TRAY.EXE", "C:\\MY WIN\\SYSTEM\\TRAY.EXE", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    test::TempMachine m;
    m.WriteFile("C:\\MY.EXE", kRecorder);
    m.WriteFile("C:\\MY WIN\\SYSTEM\\TRAY.EXE", kRecorder);
    EXPECT_GT(m.Platform().ProgramStart(c.line, 5), 31u);
    EXPECT_EQ(WaitForFile(m, std::string(c.ran) + ".out"),
              std::string(c.args) + "prefix=" + m.Prefix() + "\n");
  }
  test::TempMachine m;
  EXPECT_LE(m.Platform().ProgramStart("\"\" word", 5), 31u);
}

TEST_F(HostProgramsTest, BareNamesAreSearchedAsWindowsDoes) {
  // The current directory (C:\SETUP) wins over the Windows folders.
  machine.WriteFile("C:\\WINDOWS\\SYSTEM\\TOOL.EXE", kRecorder);
  EXPECT_GT(p.ProgramStart("tool.exe first", 5), 31u);
  EXPECT_EQ(WaitForFile(machine, "C:\\WINDOWS\\SYSTEM\\TOOL.EXE.out"),
            "first\nprefix=" + machine.Prefix() + "\n");
  machine.WriteFile("C:\\SETUP\\TOOL.EXE", kRecorder);
  EXPECT_GT(p.ProgramStart("TOOL second", 5), 31u);
  EXPECT_EQ(WaitForFile(machine, "C:\\SETUP\\TOOL.EXE.out"),
            "second\nprefix=" + machine.Prefix() + "\n");
}

TEST_F(HostProgramsTest, NativeProgramsRunWithoutARunBit) {
  std::string copy =
      "cp /usr/bin/touch " + machine.HostPath("C:\\SETUP\\T.EXE");
  ASSERT_EQ(system(copy.c_str()), 0);
  chmod(machine.HostPath("C:\\SETUP\\T.EXE").c_str(), 0644);
  std::string marker = machine.HostPath("C:\\SETUP\\MARKER");
  EXPECT_GT(p.ProgramStart("C:\\SETUP\\T " + marker, 5), 31u);
  EXPECT_TRUE(
      test::Eventually([&] { return machine.Exists("C:\\SETUP\\MARKER"); }));
}

TEST_F(HostProgramsTest, WindowsProgramsGoThroughWine) {
  machine.WriteFile("C:\\SETUP\\fakewine", kRecorder);
  chmod(machine.HostPath("C:\\SETUP\\fakewine").c_str(), 0755);
  machine.WriteFile("C:\\WINDOWS\\KLDREG32.EXE",
                    std::string("MZ\x90\0", 4) + "PE");
  HostConfig config = machine.Config();
  config.wine = machine.HostPath("C:\\SETUP\\fakewine");
  HostPlatform withWine(config);
  EXPECT_GT(withWine.ProgramStart("kldreg32 inst", 5), 31u);
  EXPECT_EQ(
      WaitForFile(machine, "C:\\SETUP\\fakewine.out"),
      "C:\\WINDOWS\\KLDREG32.EXE\ninst\nprefix=" + machine.Prefix() + "\n");
}

TEST_F(HostProgramsTest, WhatCannotRunIsAnErrorCode) {
  machine.WriteFile("C:\\SETUP\\README.EXE", "just text");
  const char* lines[] = {"NOSUCH.EXE", "C:\\NOWHERE\\A.EXE", "README", "",
                         "   "};
  for (const char* line : lines) {
    EXPECT_LE(p.ProgramStart(line, 5), 31u) << line;
  }
}

// A hand-over runs the program in this process: a child of the test hands
// over, so that the test itself goes on. The program sees the machine's
// settings and the child's standard input, and its exit code is the child's.
TEST_F(HostProgramsTest, HandOverRunsTheProgramInThisProcess) {
  machine.WriteFile("C:\\SETUP\\SETUPKLD.EXE",
                    "#!/bin/sh\n"
                    "read typed\n"
                    "{ echo \"pid=$$\"; for a in \"$@\"; do echo \"$a\"; done;"
                    " echo \"typed=$typed\"; echo \"prefix=$WINEPREFIX\";"
                    " echo \"dir=$(pwd)\"; } > \"$0.tmp\" && mv \"$0.tmp\" "
                    "\"$0.out\"\n"
                    "exit 42\n");
  int input[2];
  ASSERT_EQ(pipe(input), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(input[0], STDIN_FILENO);
    close(input[0]);
    close(input[1]);
    // Found in the current directory (C:\SETUP) by its bare name.
    uint32_t result = p.ProgramHandOver("setupkld.exe nomouse", 5);
    _exit(100 + static_cast<int>(result));
  }
  close(input[0]);
  ASSERT_EQ(write(input[1], "yes\n", 4), 4);
  close(input[1]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 42);
  EXPECT_EQ(machine.ReadFile("C:\\SETUP\\SETUPKLD.EXE.out"),
            "pid=" + std::to_string(child) +
                "\nnomouse\ntyped=yes\nprefix=" + machine.Prefix() +
                "\ndir=" + machine.HostPath("C:\\SETUP") + "\n");
}

// A hand-over that starts nothing returns its error, and the process goes on
// where it was.
TEST_F(HostProgramsTest, HandOverThatCannotStartReturnsAndChangesNothing) {
  machine.WriteFile("C:\\SETUP\\README.EXE", "just text");
  machine.WriteFile("C:\\SETUP\\LOST.EXE", "#!/nonexistent/sh\n");
  char before[4096];
  ASSERT_NE(getcwd(before, sizeof before), nullptr);
  for (const char* line : {"NOSUCH.EXE", "README", "LOST", ""}) {
    EXPECT_LE(p.ProgramHandOver(line, 5), 31u) << line;
    char after[4096];
    ASSERT_NE(getcwd(after, sizeof after), nullptr);
    EXPECT_STREQ(after, before) << line;
  }
}

}  // namespace
}  // namespace kld

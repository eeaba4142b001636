// The launchers on the host: with setupkld.exe in the current directory the
// launcher becomes the setup (same process, its standard input, its exit
// code); without it, the not-found box and nothing started.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/common/TempMachine.h"

namespace kld {
namespace {

struct Ended {
  int status = -1;  // exit code, or -1 when it did not exit by itself
  pid_t pid = -1;
  std::string output;  // standard output and error together
};

// Runs a host program in `directory` with `input` on its standard input and
// the machine's settings (WINEPREFIX and extra "NAME=value" entries) as its
// environment, and waits for it to end.
Ended RunIn(const std::string& directory, const std::string& program,
            const std::string& prefix, const std::string& input,
            const std::vector<std::string>& extra = {}) {
  std::vector<std::string> env = {"WINEPREFIX=" + prefix, "PATH=/usr/bin:/bin"};
  env.insert(env.end(), extra.begin(), extra.end());
  int in[2], out[2];
  Ended ended;
  if (pipe(in) != 0 || pipe(out) != 0) return ended;
  ended.pid = fork();
  if (ended.pid == 0) {
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(out[1], STDERR_FILENO);
    close(in[0]);
    close(in[1]);
    close(out[0]);
    close(out[1]);
    if (chdir(directory.c_str()) != 0) _exit(126);
    std::vector<char*> args{const_cast<char*>(program.c_str()), nullptr};
    std::vector<char*> vars;
    for (const std::string& e : env)
      vars.push_back(const_cast<char*>(e.c_str()));
    vars.push_back(nullptr);
    execve(program.c_str(), args.data(), vars.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  if (!input.empty() && write(in[1], input.data(), input.size()) !=
                            static_cast<ssize_t>(input.size())) {
    ADD_FAILURE() << "input not written";
  }
  close(in[1]);
  char buffer[4096];
  ssize_t n;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0)
    ended.output.append(buffer, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(ended.pid, &status, 0);
  ended.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return ended;
}

std::string Launcher(const std::string& name) {
  return std::string(KLD_BINARY_DIR) + "/launchers/" + name + ".EXE";
}

// A setup stand-in: reads one line, writes down its process, its words and
// that line, and ends with exit code 7.
const char kSetupStandin[] =
    "#!/bin/sh\n"
    "read typed\n"
    "{ echo \"pid=$$\"; for a in \"$@\"; do echo \"$a\"; done;"
    " echo \"typed=$typed\"; } > \"$0.tmp\" && mv \"$0.tmp\" \"$0.out\"\n"
    "exit 7\n";

TEST(HostLauncher, RunsTheSetupInItsOwnPlace) {
  for (const char* launcher : {"KLD_NOMS nomouse", "KLD_UNIN uninstall"}) {
    const std::string name(launcher, strchr(launcher, ' '));
    const std::string word = strchr(launcher, ' ') + 1;
    SCOPED_TRACE(name);
    test::TempMachine machine;
    machine.WriteFile("C:\\SETUP\\setupkld.exe", kSetupStandin);
    Ended ended = RunIn(machine.HostPath("C:\\SETUP"), Launcher(name),
                        machine.Prefix(), "answer typed\n");
    // The setup's exit code and process are the launcher's: the launcher
    // did not end before the setup did.
    EXPECT_EQ(ended.status, 7) << ended.output;
    EXPECT_EQ(machine.ReadFile("C:\\SETUP\\setupkld.exe.out"),
              "pid=" + std::to_string(ended.pid) + "\n" + word +
                  "\ntyped=answer typed\n");
    EXPECT_EQ(ended.output, "");
  }
}

// Only the current directory counts: a setup file in the Windows directory
// is not started, and the box says so.
TEST(HostLauncher, WithoutSetupFileShowsTheBoxAndStartsNothing) {
  test::TempMachine machine;
  machine.WriteFile("C:\\WINDOWS\\setupkld.exe", kSetupStandin);
  for (const char* name : {"KLD_NOMS", "KLD_UNIN"}) {
    SCOPED_TRACE(name);
    Ended ended = RunIn(machine.HostPath("C:\\SETUP"), Launcher(name),
                        machine.Prefix(), "", {"KLD_ANSWERS="});
    EXPECT_EQ(ended.status, 0);
    EXPECT_EQ(ended.output,
              "[message box] KALDORAN: SETUPKLD.EXE not found! (OK) -> OK\n");
    EXPECT_FALSE(machine.Exists("C:\\WINDOWS\\setupkld.exe.out"));
  }
}

// A setup file that cannot be started is not reported: the launcher ends
// with 0, as it always did.
TEST(HostLauncher, SetupThatCannotStartEndsQuietly) {
  test::TempMachine machine;
  machine.WriteFile("C:\\SETUP\\setupkld.exe", "not a program");
  Ended ended = RunIn(machine.HostPath("C:\\SETUP"), Launcher("KLD_NOMS"),
                      machine.Prefix(), "", {"KLD_ANSWERS="});
  EXPECT_EQ(ended.status, 0);
  EXPECT_EQ(ended.output, "");
}

}  // namespace
}  // namespace kld

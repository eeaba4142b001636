// Two setups started at the same moment on one machine, as two launchers
// clicked together start them: real processes of the host build, held at a
// gate until both exist and let go together. The machine lock makes them
// run one after the other, so that they leave exactly what the same two
// runs leave one after the other: the log of one whole run, the companion's
// commands of two whole runs in order, and a single install's files.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/scenarios/ScenarioLayout.h"

extern char** environ;

namespace kld::test {
namespace {

const Kind kWin95{"Win95", PlatformKind::kWin95, false};

// The shippable setup file of the host build: its program behind the
// sample archive, so that the processes run the real setup program.
std::string HostSetupFile(ScenarioMachine& s) {
  std::ifstream in(std::string(KLD_BINARY_DIR) + "/Inst7316.exe",
                   std::ios::binary);
  const std::string image((std::istreambuf_iterator<char>(in)),
                          std::istreambuf_iterator<char>());
  std::vector<ArchiveEntry> entries;
  for (int row = 0; row <= kInstallFileTableHigh; ++row) {
    const std::string name = kInstallFileTable[row].name;
    const std::string& bytes = s.Payload().at(name);
    entries.push_back(
        {name, szdd::Compress(reinterpret_cast<const uint8_t*>(bytes.data()),
                              bytes.size())});
  }
  return SetupFileBytes(image, entries);
}

struct Machine {
  Machine() : s(kWin95.kind) {
    LayOut(s, kWin95);
    s.Machine().WriteFile(kScenarioSetupSource, HostSetupFile(s));
    chmod(s.Machine().HostPath(kScenarioSetupSource).c_str(), 0755);
  }
  ScenarioMachine s;
};

// Starts the setup file of the machine with words as a process of its own
// that waits at the gate (a pipe) until the test closes its end.
pid_t StartBehindGate(Machine& m, int gate, int gateWriter,
                      const std::string& words) {
  const std::string program = m.s.Machine().HostPath(kScenarioSetupSource);
  const std::string folder = m.s.Machine().HostPath("C:\\SETUP");
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) env.push_back(*e);
  for (const std::string& set :
       {"WINEPREFIX=" + m.s.Machine().Prefix(),
        std::string("KLD_WINDOWS_DIR=C:\\WINDOWS"),
        std::string("KLD_WINDOWS_VERSION=3.95"), std::string("KLD_ANSWERS="),
        std::string("KLD_WINE=false")})
    env.push_back(set);
  std::vector<std::string> argv = {program, words};
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid != 0) return pid;
  close(gateWriter);
  char byte;
  while (read(gate, &byte, 1) < 0 && errno == EINTR) {
  }
  const int null = open("/dev/null", O_RDWR);
  dup2(null, STDIN_FILENO);
  dup2(null, STDOUT_FILENO);
  dup2(null, STDERR_FILENO);
  if (chdir(folder.c_str()) != 0) _exit(126);
  std::vector<char*> args, vars;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  for (std::string& v : env) vars.push_back(v.data());
  vars.push_back(nullptr);
  execve(program.c_str(), args.data(), vars.data());
  _exit(127);
}

// Waits for the process to end; its exit status, or -1 when it hung.
int Reap(pid_t pid) {
  int status = 0;
  if (!Eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; })) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs the setups on the machine: all let go at once when together, else
// each only when the one before has ended.
void RunSetups(Machine& m, int count, bool together) {
  std::vector<int> gates;
  std::vector<pid_t> pids;
  int lastWriter = -1;
  for (int i = 0; i < count; ++i) {
    int gate[2];
    if (!together || i == 0) {
      ASSERT_EQ(pipe2(gate, O_CLOEXEC), 0);
      lastWriter = gate[1];
      gates.push_back(gate[0]);
    }
    pids.push_back(
        StartBehindGate(m, gates.back(), lastWriter, "nointro noexit"));
    if (!together) {
      close(gates.back());
      close(lastWriter);
      EXPECT_EQ(Reap(pids.back()), 0);
    }
  }
  if (together) {
    close(gates.back());
    close(lastWriter);
    for (pid_t pid : pids) EXPECT_EQ(Reap(pid), 0);
  }
}

std::string EndState(Machine& m) {
  std::string text = "== companion commands\n" + m.s.CompanionCommands();
  text += "== setupkld.log\n" + Visible(m.s.Log());
  for (const char* ini : {"C:\\WINDOWS\\WIN.INI", "C:\\WINDOWS\\WININIT.INI"})
    text += std::string("== ") + ini + "\n" + Visible(m.s.Text(ini)) + "\n";
  return text + "== tree\n" + m.s.Tree();
}

std::string WithoutLog(const std::string& tree) {
  std::string kept;
  size_t start = 0;
  while (start < tree.size()) {
    size_t end = tree.find('\n', start);
    if (end == std::string::npos) end = tree.size();
    const std::string line = tree.substr(start, end - start);
    if (line.rfind("C:\\WINDOWS\\setupkld.log", 0) != 0) kept += line + "\n";
    start = end + 1;
  }
  return kept;
}

TEST(TwoSetups, StartedTogetherTheyRunOneAfterTheOther) {
  Machine together;
  RunSetups(together, 2, true);
  Machine oneAfterTheOther;
  RunSetups(oneAfterTheOther, 2, false);
  EXPECT_EQ(EndState(together), EndState(oneAfterTheOther));

  // That is two whole runs: the companion heard every command of an
  // install twice, and the log (which each install starts anew) is the
  // second run's alone, closed once.
  const std::string commands = "pcscu\nuninst\nautou\ninst\nautoi\npcsci\n";
  EXPECT_EQ(together.s.CompanionCommands(), commands + commands);
  const std::string log = together.s.Log();
  EXPECT_EQ(log.find("Installation started"),
            log.rfind("Installation started"));
  EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
  EXPECT_NE(log.find("Installation finished\r\n\r\n"), std::string::npos);

  // And the files are a single install's, but for the log, which is a
  // reinstall's.
  Machine single;
  RunSetups(single, 1, false);
  EXPECT_EQ(WithoutLog(together.s.Tree()), WithoutLog(single.s.Tree()));
}

}  // namespace
}  // namespace kld::test

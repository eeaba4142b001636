// Host programs of the build run as the user runs them: in a folder of a
// test machine, with its settings as their environment, their standard
// input given (a pipe, or a terminal that answers prompts) and their output
// taken; the test waits for them to end.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/common/Waiting.h"

namespace kld::test {

struct Ended {
  int status = -1;  // exit code, or -1 when it did not exit by itself
  pid_t pid = -1;
  std::string output;  // standard output and error together
};

// The build's host program `relative` (e.g. "launchers/KLD_NOMS.EXE").
inline std::string BuiltProgram(const std::string& relative) {
  return std::string(KLD_BINARY_DIR) + "/" + relative;
}

// The environment of a run on the machine at `prefix`: only what a user's
// shell would hand on, and the entries given ("NAME=value").
inline std::vector<std::string> MachineEnvironment(
    const std::string& prefix, const std::vector<std::string>& extra) {
  std::vector<std::string> env = {"WINEPREFIX=" + prefix, "PATH=/usr/bin:/bin",
                                  "LANG=C.UTF-8"};
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

// In the child: into `directory`, then the program with `words`.
[[noreturn]] inline void ExecIn(const std::string& directory,
                                const std::string& program,
                                const std::vector<std::string>& words,
                                const std::vector<std::string>& env) {
  if (chdir(directory.c_str()) != 0) _exit(126);
  std::vector<char*> args{const_cast<char*>(program.c_str())};
  for (const std::string& w : words)
    args.push_back(const_cast<char*>(w.c_str()));
  args.push_back(nullptr);
  std::vector<char*> vars;
  for (const std::string& e : env) vars.push_back(const_cast<char*>(e.c_str()));
  vars.push_back(nullptr);
  execve(program.c_str(), args.data(), vars.data());
  _exit(127);
}

inline int ExitCodeOf(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs a program with `input` on a pipe as its standard input.
inline Ended RunIn(const std::string& directory, const std::string& program,
                   const std::vector<std::string>& words,
                   const std::vector<std::string>& env,
                   const std::string& input = "") {
  int in[2], out[2];
  Ended ended;
  if (pipe(in) != 0 || pipe(out) != 0) return ended;
  ended.pid = fork();
  if (ended.pid == 0) {
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(out[1], STDERR_FILENO);
    for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
    ExecIn(directory, program, words, env);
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
  ended.status = ExitCodeOf(ended.pid);
  return ended;
}

// Runs a program on a terminal of its own (a pty). Each time the output
// shows the next prompt of `replies`, its reply is typed. The output is the
// terminal's, the typed echo included, with CR LF line ends.
inline Ended RunOnTerminal(
    const std::string& directory, const std::string& program,
    const std::vector<std::string>& env,
    const std::vector<std::pair<std::string, std::string>>& replies) {
  Ended ended;
  int master = -1;
  ended.pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (ended.pid < 0) return ended;
  if (ended.pid == 0) ExecIn(directory, program, {}, env);
  size_t next = 0, searchedTo = 0;
  for (;;) {
    struct pollfd wait = {master, POLLIN, 0};
    if (poll(&wait, 1, kHangGuardMs) <= 0) {
      ADD_FAILURE() << "the program on the terminal hung:\n" << ended.output;
      kill(ended.pid, SIGKILL);
      break;
    }
    char buffer[4096];
    ssize_t n = read(master, buffer, sizeof buffer);
    // The terminal's other side is closed once the program has ended.
    if (n <= 0) break;
    ended.output.append(buffer, static_cast<size_t>(n));
    while (next < replies.size()) {
      size_t at = ended.output.find(replies[next].first, searchedTo);
      if (at == std::string::npos) break;
      searchedTo = at + replies[next].first.size();
      const std::string& typed = replies[next].second;
      if (write(master, typed.data(), typed.size()) !=
          static_cast<ssize_t>(typed.size())) {
        ADD_FAILURE() << "reply not typed";
      }
      ++next;
    }
  }
  close(master);
  ended.status = ExitCodeOf(ended.pid);
  EXPECT_EQ(next, replies.size()) << "prompts not met:\n" << ended.output;
  return ended;
}

// How many times `text` occurs in `in`.
inline size_t Occurrences(const std::string& in, const std::string& text) {
  size_t n = 0;
  for (size_t at = in.find(text); at != std::string::npos;
       at = in.find(text, at + text.size()))
    ++n;
  return n;
}

}  // namespace kld::test

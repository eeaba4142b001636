/*
 * Starts a program with its standard input and output on pipes, reads its output line by line
 * under a deadline, and collects its exit. A failed start leaves pid_ at -1, which the waiting
 * methods check first. Bytes read past a line end stay in pending_ for the next ReadLine, and
 * reaped_ tells the destructor that the process is already collected.
 */
#include "tests/common/ChildProcess.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace kld::test {
namespace {

long NowMs() {
  // The monotonic clock, so that setting the system time does not move a deadline.
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000L + now.tv_nsec / 1000000L;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::vector<std::string>& env,
                           const std::string& program) {
  std::vector<std::string> vars;
  for (char** e = environ; e && *e; ++e) {
    std::string entry = *e;
    bool replaced = false;
    for (const std::string& add : env) {
      size_t eq = add.find('=');
      // Compares the name with its '=': for "HOME=/x" the five characters "HOME=", so that
      // HOMEDRIVE is kept.
      if (entry.compare(0, eq + 1, add, 0, eq + 1) == 0) replaced = true;
    }
    if (!replaced) vars.push_back(entry);
  }
  vars.insert(vars.end(), env.begin(), env.end());
  // These arrays point into the strings of argv and vars, which must not change until the spawn is
  // done.
  std::vector<char*> args, envp;
  for (const std::string& a : argv)
    args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const std::string& v : vars)
    envp.push_back(const_cast<char*>(v.c_str()));
  envp.push_back(nullptr);

  int in[2], out[2];
  // Close-on-exec keeps the pipes' original descriptors out of the child. If it inherited in[1],
  // it would hold its own input open and never see the end of it.
  if (pipe2(in, O_CLOEXEC) != 0) return;
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  pid_t pid = -1;
  const char* file = program.empty() ? args[0] : program.c_str();
  if (posix_spawn(&pid, file, &actions, nullptr, args.data(), envp.data()) !=
      0) {
    pid = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  // The child has its own copies. With out[1] still open here, ReadLine would never see the end of
  // the output.
  close(in[0]);
  close(out[1]);
  input_ = in[1];
  output_ = out[0];
  pid_ = pid;
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0 && !reaped_) {
    if (CloseInputAndWait(2000) == -1 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  if (input_ >= 0) close(input_);
  if (output_ >= 0) close(output_);
}

bool ChildProcess::ReadLine(std::string& line, int timeoutMs) {
  long deadline = NowMs() + timeoutMs;
  while (true) {
    size_t end = pending_.find('\n');
    if (end != std::string::npos) {
      line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return true;
    }
    long left = deadline - NowMs();
    if (left <= 0 || output_ < 0) return false;
    pollfd waiting = {output_, POLLIN, 0};
    int ready = poll(&waiting, 1, static_cast<int>(left));
    // A signal only interrupts the wait; the next round computes the time left anew.
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char buffer[256];
    ssize_t n = read(output_, buffer, sizeof buffer);
    if (n <= 0) return false;
    pending_.append(buffer, static_cast<size_t>(n));
  }
}

int ChildProcess::CloseInputAndWait(int timeoutMs) {
  if (input_ >= 0) {
    close(input_);
    input_ = -1;
  }
  if (pid_ <= 0) return -1;
  long deadline = NowMs() + timeoutMs;
  while (true) {
    int status = 0;
    pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      reaped_ = true;
      // Death by a signal reads as in a shell: SIGTERM, 15, gives 143.
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (done < 0 || NowMs() >= deadline) break;
    struct timespec pause = {0, 5 * 1000000L};
    nanosleep(&pause, nullptr);
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  reaped_ = true;
  return -1;
}

// Unlike CloseInputAndWait, leaves the input open and does not kill on a timeout.
bool ChildProcess::WaitForEnd(int timeoutMs) {
  if (pid_ <= 0) return false;
  if (reaped_) return true;
  long deadline = NowMs() + timeoutMs;
  while (true) {
    pid_t done = waitpid(pid_, nullptr, WNOHANG);
    if (done == pid_) {
      reaped_ = true;
      return true;
    }
    if (done < 0 || NowMs() >= deadline) return false;
    struct timespec pause = {0, 5 * 1000000L};
    nanosleep(&pause, nullptr);
  }
}

}  // namespace kld::test

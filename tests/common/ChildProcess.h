// A program a test starts and talks to: its standard input is a pipe the
// test holds (closing it asks the program to end), its standard output a
// pipe the test reads lines from. The destructor ends and reaps it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/common/Waiting.h"

namespace kld::test {

class ChildProcess {
 public:
  // Runs the host file program (argv[0] when empty) with argv; env entries
  // "NAME=value" are added to (or replace those of) the test's environment.
  ChildProcess(const std::vector<std::string>& argv,
               const std::vector<std::string>& env = {},
               const std::string& program = "");
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t Pid() const { return pid_; }
  bool Started() const { return pid_ > 0; }
  // The next line of output without its line end; false on end of output
  // or after timeoutMs.
  bool ReadLine(std::string& line, int timeoutMs = kHangGuardMs);
  // Closes its standard input and waits for it to end; its exit status, or
  // -1 when it did not end by itself within timeoutMs (it is then killed).
  int CloseInputAndWait(int timeoutMs = kHangGuardMs);
  // Waits until it has ended (by a signal, for instance); true when it did
  // within timeoutMs. It is reaped.
  bool WaitForEnd(int timeoutMs = kHangGuardMs);

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::string pending_;
  bool reaped_ = false;
};

// The host path of a stand-in program built beside the tests (the test
// programs know their folder; the shared library does not).
inline std::string StandinPath(const std::string& name) {
#ifdef KLD_STANDIN_DIR
  return std::string(KLD_STANDIN_DIR) + "/" + name;
#else
  return name;
#endif
}

}  // namespace kld::test

// Waiting for what another process does. A test waits for the event itself
// (a line, a file, a process gone); the limit only keeps a broken test from
// hanging and is never what a test checks, so it is long enough for a
// sanitizer build on a machine that is busy with other work.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace kld::test {

constexpr std::chrono::seconds kHangGuard{120};
constexpr int kHangGuardMs = 120 * 1000;

// True once condition holds; false only when the hang guard ran out.
inline bool Eventually(const std::function<bool()>& condition) {
  const auto end = std::chrono::steady_clock::now() + kHangGuard;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= end) return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Whether process pid has set signal to be ignored: a started program is
// listed as a task from its exec on, well before its own code has run.
inline bool IgnoresSignal(pid_t pid, int signal) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("SigIgn:", 0) != 0) continue;
    unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
    return (mask >> (signal - 1)) & 1u;
  }
  return false;
}

}  // namespace kld::test

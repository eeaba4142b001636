/*
 * Announces a window by pairing a listening Unix socket with a small text file in the registry
 * folder that names it. The constructor listens first and publishes the file last, so whoever
 * reads an entry can already connect. ServeOne then takes connections one at a time, reads a
 * fixed-size message, runs the handler and writes back its result. A constructor that fails leaves
 * the listener in State negative, which Ok and ServeOne test.
 */
#include "platform/host/ExitWindow.h"

#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>

#include "platform/host/HostPaths.h"
#include "platform/host/WindowRegistry.h"

namespace kld::host {
namespace {

// Atomic, so windows built on several threads of one process get different numbers.
std::atomic<unsigned> windowCount{0};

uint64_t NowNanoseconds() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000000u +
         static_cast<uint64_t>(now.tv_nsec);
}

// A sender that gives up must not stall the window for long.
constexpr int kMessageReadMs = 2000;

}  // namespace

struct AnnouncedWindow::State {
  int listener = -1;
  std::string file;
};

AnnouncedWindow::AnnouncedWindow(const std::string& prefix,
                                 const std::string& className,
                                 const std::string& title)
    : state_(std::make_unique<State>()) {
  // The entry holds one field per line, so a newline here would shift the fields after it.
  if (className.find('\n') != std::string::npos ||
      title.find('\n') != std::string::npos) {
    return;
  }
  unsigned number = windowCount++;
  char stem[96];
  // Zero padding to 20 digits makes the names sort as text by clock time; the process id and
  // number keep windows of the same nanosecond apart.
  snprintf(stem, sizeof stem, "%020llu-%d-%u",
           static_cast<unsigned long long>(NowNanoseconds()),
           static_cast<int>(getpid()), number);
  std::string socketName = std::string(kWindowSocketStem) + stem;

  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  // The zero byte left at sun_path[0] selects Linux's abstract namespace, so there is no socket
  // file to remove. Such names have no terminator: length must cover just the bytes used, or the
  // trailing zeros would become part of the name.
  memcpy(address.sun_path + 1, socketName.data(), socketName.size());
  socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) +
                                            1 + socketName.size());
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      listen(fd, 16) != 0) {
    close(fd);
    return;
  }

  std::string dir = WindowRegistryDir(prefix);
  mkdir(dir.c_str(), 0777);
  std::string file = JoinHost(dir, stem);
  std::string temporary = JoinHost(dir, std::string(".") + stem);
  {
    std::ofstream out(temporary, std::ios::binary);
    out << getpid() << '\n'
        << className << '\n'
        << title << '\n'
        << socketName << '\n';
    if (!out) {
      close(fd);
      return;
    }
  }
  // Finders see a whole entry or none.
  if (rename(temporary.c_str(), file.c_str()) != 0) {
    unlink(temporary.c_str());
    close(fd);
    return;
  }
  // Set only once the entry is in place, so the destructor has nothing to undo after an early
  // return.
  state_->listener = fd;
  state_->file = file;
}

AnnouncedWindow::~AnnouncedWindow() {
  // The entry goes before the socket closes, so a new finder is not led to a dead name.
  if (!state_->file.empty()) unlink(state_->file.c_str());
  if (state_->listener >= 0) close(state_->listener);
}

bool AnnouncedWindow::Ok() const { return state_->listener >= 0; }

bool AnnouncedWindow::ServeOne(int timeoutMs, const Handler& handler) {
  if (state_->listener < 0) return false;
  struct timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  while (true) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    long elapsed = (now.tv_sec - start.tv_sec) * 1000 +
                   (now.tv_nsec - start.tv_nsec) / 1000000;
    // Time is counted from the start of the call, so probes and interrupted waits do not extend
    // it: with timeoutMs 500 and 120 ms gone, 380 remain. Once it is used up, 0 makes poll look
    // without waiting; a negative timeoutMs waits without limit.
    int left =
        timeoutMs < 0
            ? -1
            : static_cast<int>(timeoutMs > elapsed ? timeoutMs - elapsed : 0);
    pollfd waiting = {state_->listener, POLLIN, 0};
    int ready = poll(&waiting, 1, left);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    int peer = accept4(state_->listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer < 0) continue;
    WindowMessage message;
    // A finder only checks that the window answers and hangs up.
    bool got = ReadAll(peer, &message, sizeof message, kMessageReadMs);
    if (got) {
      int64_t result =
          handler(message.message, static_cast<uintptr_t>(message.wParam),
                  static_cast<intptr_t>(message.lParam));
      WriteAll(peer, &result, sizeof result);
    }
    close(peer);
    if (got) return true;
  }
}

}  // namespace kld::host

// Exit windows on the host: found in the machine's window registry, sent to
// through their owners' sockets.
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/host/Cp1252.h"
#include "platform/host/HostState.h"
#include "platform/host/WindowRegistry.h"

namespace kld {
namespace {

// SendMessage waits for the answer; a window that never answers is given up
// after this long rather than hanging the program.
constexpr int kAnswerWaitMs = 10000;

bool OwnerAlive(pid_t pid) { return kill(pid, 0) == 0 || errno == EPERM; }

// Window class names and titles match without regard to case.
bool SameText(const std::string& wanted, const std::string& have) {
  return wanted.empty() || host::AnsiUpper(wanted) == host::AnsiUpper(have);
}

}  // namespace

WindowHandle HostPlatform::UiFindWindow(const std::string& className,
                                        const std::string& title) {
  const host::StepEnds stepEnds(state_->profiles, state_->paths);
  for (const host::WindowEntry& entry :
       host::ListWindows(state_->config.prefix)) {
    if (!SameText(className, entry.className) ||
        !SameText(title, entry.title)) {
      continue;
    }
    // Entries left behind by a program that ended are cleared away.
    if (!OwnerAlive(entry.owner) || !host::WindowAnswers(entry.socketName)) {
      unlink(entry.file.c_str());
      continue;
    }
    for (const auto& known : state_->windows) {
      if (known.second == entry.file) return known.first;
    }
    WindowHandle handle = state_->nextWindow++;
    state_->windows[handle] = entry.file;
    return handle;
  }
  return 0;
}

intptr_t HostPlatform::UiSendMessage(WindowHandle window, uint32_t message,
                                     uintptr_t wParam, intptr_t lParam) {
  const host::StepEnds stepEnds(state_->profiles, state_->paths);
  auto known = state_->windows.find(window);
  if (known == state_->windows.end()) return 0;
  host::WindowEntry entry;
  if (!host::ReadWindowEntry(known->second, entry)) {
    state_->windows.erase(known);
    return 0;
  }
  int fd = host::ConnectWindow(entry.socketName);
  if (fd < 0) {
    unlink(entry.file.c_str());
    state_->windows.erase(known);
    return 0;
  }
  host::WindowMessage sent;
  sent.message = message;
  sent.wParam = wParam;
  sent.lParam = lParam;
  int64_t answer = 0;
  bool ok = host::WriteAll(fd, &sent, sizeof sent) &&
            host::ReadAll(fd, &answer, sizeof answer, kAnswerWaitMs);
  close(fd);
  return ok ? static_cast<intptr_t>(answer) : 0;
}

}  // namespace kld

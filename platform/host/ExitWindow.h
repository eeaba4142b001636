// Exit windows on the host machine. Windows programs announce a top-level
// window of a class and title and answer the messages sent to it; on the
// host a program (a test stand-in, a card server) announces one here, and
// UiFindWindow / UiSendMessage of the host backend find it and talk to it.
// A window belongs to one machine (the prefix's host path).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace kld::host {

class AnnouncedWindow {
 public:
  using Handler = std::function<intptr_t(uint32_t message, uintptr_t wParam,
                                         intptr_t lParam)>;

  AnnouncedWindow(const std::string& prefix, const std::string& className,
                  const std::string& title);
  ~AnnouncedWindow();  // withdraws the window
  AnnouncedWindow(const AnnouncedWindow&) = delete;
  AnnouncedWindow& operator=(const AnnouncedWindow&) = delete;

  bool Ok() const;
  // Waits up to timeoutMs for one sent message, answers it with handler's
  // result (the sender waits for that answer). False on timeout.
  bool ServeOne(int timeoutMs, const Handler& handler);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace kld::host

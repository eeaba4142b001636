// Exit windows on the host: announced by a program, found by class or
// title, sent to with the answer coming back; gone ones are cleared away.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <thread>

#include "platform/host/ExitWindow.h"
#include "tests/common/TempMachine.h"

namespace kld {
namespace {

TEST(HostWindows, FoundByClassOrTitleAndAnswerSentMessages) {
  test::TempMachine machine;
  HostPlatform& p = machine.Platform();
  auto window = std::make_unique<host::AnnouncedWindow>(
      machine.Prefix(), "KLDEXIT56577", "Kld Tray");
  ASSERT_TRUE(window->Ok());

  struct Case {
    const char* className;
    const char* title;
    bool found;
  } cases[] = {
      {"KLDEXIT56577", "", true},       {"kldexit56577", "", true},
      {"", "Kld Tray", true},           {"KLDEXIT56577", "KLD TRAY", true},
      {"KLDEXIT56577", "Other", false}, {"MCARDSRVEXIT8687234", "", false},
  };
  WindowHandle handle = 0;
  for (const Case& k : cases) {
    WindowHandle found = p.UiFindWindow(k.className, k.title);
    EXPECT_EQ(found != 0, k.found) << k.className << "/" << k.title;
    if (found) handle = found;
  }
  ASSERT_NE(handle, 0u);

  uint32_t seen = 0;
  std::thread owner([&] {
    window->ServeOne(5000, [&](uint32_t message, uintptr_t w, intptr_t l) {
      seen = message;
      return static_cast<intptr_t>(w + static_cast<uintptr_t>(l));
    });
  });
  EXPECT_EQ(p.UiSendMessage(handle, 1024, 40, 2), 42);
  owner.join();
  EXPECT_EQ(seen, 1024u);

  window.reset();
  EXPECT_EQ(p.UiFindWindow("KLDEXIT56577", ""), 0u);
  EXPECT_EQ(p.UiSendMessage(handle, 1024, 0, 0), 0);
}

TEST(HostWindows, WindowsOfEndedProgramsAreClearedAway) {
  test::TempMachine machine;
  pid_t ended = fork();
  if (ended == 0) _exit(0);
  waitpid(ended, nullptr, 0);
  std::string dir = machine.Prefix() + "/.kld-windows";
  mkdir(dir.c_str(), 0777);
  std::string stale = dir + "/00000000000000000001-1-0";
  std::ofstream(stale) << ended
                       << "\nKLDEXIT56577\nKld Tray\nkld-window/gone\n";
  // Announced by a live program whose socket is gone.
  std::string closed = dir + "/00000000000000000002-1-0";
  std::ofstream(closed) << getpid()
                        << "\nKLDEXIT56577\nKld Tray\nkld-window/closed\n";
  EXPECT_EQ(machine.Platform().UiFindWindow("KLDEXIT56577", ""), 0u);
  EXPECT_NE(access(stale.c_str(), F_OK), 0);
  EXPECT_NE(access(closed.c_str(), F_OK), 0);
}

}  // namespace
}  // namespace kld

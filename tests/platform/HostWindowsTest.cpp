// Exit windows on the host: announced by a program, found by class or
// title, sent to with the answer coming back; gone ones are cleared away.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <thread>

#include "platform/host/ExitWindow.h"
#include "tests/common/TempMachine.h"
#include "tests/common/Waiting.h"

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
    window->ServeOne(
        test::kHangGuardMs, [&](uint32_t message, uintptr_t w, intptr_t l) {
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

// A window of another program: it answers once, or is killed without
// withdrawing its window.
pid_t AnnounceElsewhere(const std::string& prefix, bool answer) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  pid_t child = fork();
  if (child == 0) {
    close(ready[0]);
    {
      host::AnnouncedWindow window(prefix, "MCARDSRVEXIT8687234", "");
      if (write(ready[1], "r", 1) != 1) _exit(1);
      if (answer) {
        window.ServeOne(
            test::kHangGuardMs, [](uint32_t message, uintptr_t, intptr_t) {
              return static_cast<intptr_t>(message == 0x12 ? 77 : 0);
            });
      } else {
        pause();
      }
    }
    _exit(0);
  }
  close(ready[1]);
  char byte = 0;
  if (read(ready[0], &byte, 1) != 1) child = -1;
  close(ready[0]);
  return child;
}

TEST(HostWindows, AnotherProgramsWindowAnswersAndAKilledOneIsForgotten) {
  test::TempMachine machine;
  HostPlatform& p = machine.Platform();
  pid_t owner = AnnounceElsewhere(machine.Prefix(), true);
  ASSERT_GT(owner, 0);
  WindowHandle window = p.UiFindWindow("MCARDSRVEXIT8687234", "");
  ASSERT_NE(window, 0u);
  EXPECT_EQ(p.UiSendMessage(window, 0x12, 0, 0), 77);
  int status = 0;
  waitpid(owner, &status, 0);
  EXPECT_EQ(p.UiFindWindow("MCARDSRVEXIT8687234", ""), 0u);

  pid_t crashed = AnnounceElsewhere(machine.Prefix(), false);
  ASSERT_GT(crashed, 0);
  EXPECT_NE(p.UiFindWindow("MCARDSRVEXIT8687234", ""), 0u);
  kill(crashed, SIGKILL);
  waitpid(crashed, &status, 0);
  EXPECT_EQ(p.UiFindWindow("MCARDSRVEXIT8687234", ""), 0u);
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

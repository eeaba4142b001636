// Asking the tray program and the card servers to end: attempts, waits and
// results, on scripted windows and tasks and on running stand-ins.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/testkit/FakeClock.h"
#include "setup/StopPrograms.h"
#include "tests/common/TempMachine.h"

using namespace kld::setup;

namespace kld {
namespace {

using test::TempMachine;

// Exit windows and tasks that go away after a number of messages (0: never).
class ScriptedPrograms : public FakeClockPlatform {
 public:
  explicit ScriptedPrograms(Platform& inner) : FakeClockPlatform(inner) {}

  struct Window {
    std::string className;
    int closesAfter = 0;
    int received = 0;
    bool open = true;
  };
  struct Task {
    std::string module;
    int quitsAfter = 0;
    int received = 0;
    bool running = true;
  };
  std::vector<Window> windows;
  std::vector<Task> tasks;
  std::vector<std::string> started;
  std::vector<uint32_t> messagesSent;
  std::vector<uint32_t> messagesPosted;

  WindowHandle UiFindWindow(const std::string& className,
                            const std::string& title) override {
    EXPECT_EQ(title, "");
    for (size_t i = 0; i < windows.size(); ++i) {
      if (windows[i].open && windows[i].className == className) return i + 1;
    }
    return 0;
  }
  intptr_t UiSendMessage(WindowHandle window, uint32_t message, uintptr_t w,
                         intptr_t l) override {
    EXPECT_EQ(w, 0u);
    EXPECT_EQ(l, 0);
    messagesSent.push_back(message);
    Window& target = windows.at(window - 1);
    if (++target.received == target.closesAfter) target.open = false;
    return 0;
  }
  uint32_t ProgramStart(const std::string& commandLine, int showMode) override {
    EXPECT_EQ(showMode, 5);
    started.push_back(commandLine);
    return 2;  // not installed
  }
  std::vector<TaskEntry> TaskList() override {
    std::vector<TaskEntry> list;
    for (size_t i = 0; i < tasks.size(); ++i) {
      if (tasks[i].running)
        list.push_back({uint32_t(100 + i), tasks[i].module});
    }
    return list;
  }
  bool TaskPostMessage(uint32_t task, uint32_t message, uintptr_t w,
                       intptr_t l) override {
    EXPECT_EQ(w, 0u);
    EXPECT_EQ(l, 0);
    messagesPosted.push_back(message);
    Task& target = tasks.at(task - 100);
    if (++target.received == target.quitsAfter) target.running = false;
    return true;
  }
};

TEST(StopTrayProgram, SendsUntilTheExitWindowGoesAtMost100Times) {
  struct Case {
    const char* name;
    bool window;
    int closesAfter;
    bool result;
    size_t sends;
  } cases[] = {
      {"not running", false, 0, false, 0},
      {"ends on the first message", true, 1, true, 1},
      {"ends on the third", true, 3, true, 3},
      {"never ends", true, 0, true, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempMachine machine;
    ScriptedPrograms platform(machine.Platform());
    if (c.window) platform.windows.push_back({"KLDEXIT56577", c.closesAfter});
    platform.windows.push_back({"OTHERCLASS", 0});
    RunContext ctx(platform);
    ctx.windowsDir = "C:\\WINDOWS\\";
    EXPECT_EQ(StopTrayProgram(ctx), c.result);
    EXPECT_EQ(platform.started, std::vector<std::string>{
                                    "C:\\WINDOWS\\SYSTEM\\KLDPCSCT.EXE close"});
    EXPECT_EQ(platform.messagesSent, std::vector<uint32_t>(c.sends, 0x0400));
    EXPECT_EQ(platform.Waits(), std::vector<uint32_t>(c.sends, 100));
    EXPECT_TRUE(platform.messagesPosted.empty());
  }
}

TEST(StopCardServers, RepeatsTheWholeRequestUpToTenTimes) {
  using Task = ScriptedPrograms::Task;
  struct Case {
    const char* name;
    int windowClosesAfter;  // -1: no exit window
    std::vector<Task> tasks;
    bool result;
    size_t sends;
    size_t posts;
    size_t waits;
  } cases[] = {
      {"nothing running", -1, {{"KRNL386"}, {"EXPLORER"}}, true, 0, 0, 0},
      {"exit window ends the server", 1, {}, true, 1, 0, 1},
      {"exit window never goes", 0, {}, false, 10, 0, 10},
      {"32-bit server ignores the quit", -1, {{"mcards32"}}, false, 0, 10, 10},
      {"both servers quit",
       -1,
       {{"McardSrv", 1}, {"MCARDS32", 2}},
       true,
       0,
       3,
       2},
      {"window and task together", 1, {{"MCARDS32", 1}}, true, 1, 1, 1},
      {"only similar names",
       -1,
       {{"MCARDSRVX"}, {"XMCARDS32"}, {"MCARDS"}},
       true,
       0,
       0,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempMachine machine;
    ScriptedPrograms platform(machine.Platform());
    if (c.windowClosesAfter >= 0) {
      platform.windows.push_back({"MCARDSRVEXIT8687234", c.windowClosesAfter});
    }
    platform.tasks = c.tasks;
    RunContext ctx(platform);
    ctx.windowsDir = "C:\\WINDOWS\\";
    EXPECT_EQ(StopCardServers(ctx), c.result);
    EXPECT_EQ(platform.messagesSent, std::vector<uint32_t>(c.sends, 0x0400));
    EXPECT_EQ(platform.messagesPosted, std::vector<uint32_t>(c.posts, 0x0012));
    EXPECT_EQ(platform.Waits(), std::vector<uint32_t>(c.waits, 1000));
    EXPECT_TRUE(platform.started.empty());
  }
}

// The stand-in programs, running as their own processes on the machine.
class RunningPrograms : public testing::Test {
 protected:
  void Install(const std::string& standin, const std::string& windowsPath) {
    std::ifstream in(std::string(KLD_STANDIN_DIR) + "/" + standin,
                     std::ios::binary);
    ASSERT_TRUE(in) << standin;
    machine_.WriteFile(windowsPath,
                       std::string(std::istreambuf_iterator<char>(in),
                                   std::istreambuf_iterator<char>()));
  }
  void Start(const std::string& commandLine) {
    ASSERT_GT(machine_.Platform().ProgramStart(commandLine, 5), 31u)
        << commandLine;
  }
  // Polls in real time: a stand-in needs a moment to come up or go away.
  bool Eventually(const std::function<bool()>& condition) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < end) {
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condition();
  }
  std::vector<uint32_t> Tasks(const std::string& module) {
    std::vector<uint32_t> found;
    for (const TaskEntry& task : machine_.Platform().TaskList()) {
      if (task.moduleName == module) found.push_back(task.task);
    }
    return found;
  }
  bool WindowOpen(const char* className) {
    return machine_.Platform().UiFindWindow(className, "") != 0;
  }
  void TearDown() override {
    for (const char* module : {"KLDPCSCT", "MCARDS32", "MCARDSRV"}) {
      for (uint32_t pid : Tasks(module)) kill(static_cast<pid_t>(pid), SIGKILL);
    }
  }

  TempMachine machine_;
};

TEST_F(RunningPrograms, TrayProgramIsAskedToEnd) {
  Install("tray_program", "C:\\WINDOWS\\SYSTEM\\KLDPCSCT.EXE");
  Start("C:\\WINDOWS\\SYSTEM\\KLDPCSCT.EXE");
  ASSERT_TRUE(Eventually([&] { return WindowOpen("KLDEXIT56577"); }));

  FakeClockPlatform clock(machine_.Platform());
  // Each wait gives the tray program real time to go.
  clock.onWait = [](uint32_t) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  };
  RunContext ctx(clock);
  ctx.windowsDir = "C:\\WINDOWS\\";
  EXPECT_TRUE(StopTrayProgram(ctx));
  EXPECT_TRUE(Eventually([&] { return Tasks("KLDPCSCT").empty(); }));
  EXPECT_FALSE(WindowOpen("KLDEXIT56577"));
  EXPECT_LT(clock.Waits().size(), 100u);
}

TEST_F(RunningPrograms, NoTrayProgramInstalledMeansNoWait) {
  FakeClockPlatform clock(machine_.Platform());
  RunContext ctx(clock);
  ctx.windowsDir = "C:\\WINDOWS\\";
  EXPECT_FALSE(StopTrayProgram(ctx));
  EXPECT_TRUE(clock.Waits().empty());
}

TEST_F(RunningPrograms, CardServersEndOnTheirExitWindowOrTheQuit) {
  struct Case {
    const char* file;
    const char* module;
  } cases[] = {
      {"C:\\WINDOWS\\SYSTEM\\MCARDS32.EXE", "MCARDS32"},
      {"C:\\WINDOWS\\mcardsrv.exe", "MCARDSRV"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Install("card_server", c.file);
    Start(c.file);
    ASSERT_TRUE(Eventually([&] {
      return WindowOpen("MCARDSRVEXIT8687234") && !Tasks(c.module).empty();
    }));
    FakeClockPlatform clock(machine_.Platform());
    clock.onWait = [&](uint32_t) {
      Eventually([&] { return Tasks(c.module).empty(); });
    };
    RunContext ctx(clock);
    ctx.windowsDir = "C:\\WINDOWS\\";
    EXPECT_TRUE(StopCardServers(ctx));
    EXPECT_EQ(clock.Waits(), std::vector<uint32_t>{1000});
    EXPECT_TRUE(Tasks(c.module).empty());
  }
}

TEST_F(RunningPrograms, CardServerIgnoringTheQuitIsLeftAfterTenAttempts) {
  Install("card_server", "C:\\WINDOWS\\SYSTEM\\MCARDS32.EXE");
  Start("C:\\WINDOWS\\SYSTEM\\MCARDS32.EXE ignorequit");
  ASSERT_TRUE(Eventually([&] { return !Tasks("MCARDS32").empty(); }));
  FakeClockPlatform clock(machine_.Platform());
  RunContext ctx(clock);
  ctx.windowsDir = "C:\\WINDOWS\\";
  EXPECT_FALSE(StopCardServers(ctx));
  EXPECT_EQ(clock.Waits(), std::vector<uint32_t>(10, 1000));
  EXPECT_EQ(Tasks("MCARDS32").size(), 1u);
}

}  // namespace
}  // namespace kld

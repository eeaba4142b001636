// Asking the tray program and the card servers to end: attempts, waits and
// results, on scripted windows and tasks and on running stand-ins.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/PlatformFactory.h"
#include "platform/overlay/OverlayPlatform.h"
#include "platform/testkit/FakeClock.h"
#include "setup/StopPrograms.h"
#include "tests/common/TempMachine.h"
#include "tests/common/Waiting.h"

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

// The stand-in programs, running as their own processes on the machine. A
// test waits for what they do (a window announced, a process gone), never
// for a time.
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
  std::vector<uint32_t> Tasks(const std::string& module) {
    std::vector<uint32_t> found;
    for (const TaskEntry& task : machine_.Platform().TaskList()) {
      if (task.moduleName == module) found.push_back(task.task);
    }
    return found;
  }
  bool Gone(const std::string& module) {
    return test::Eventually([&] { return Tasks(module).empty(); });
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

// The fake clock over the machine, with a record of the messages sent; the
// case decides what becomes of the tray program's "close" start.
class TrayClock : public FakeClockPlatform {
 public:
  enum class Close {
    kRaces,        // started, and left to race the loop as on any machine
    kEndsItFirst,  // started, and given the time to end the running one
    kNot,          // not started: the loop alone asks the running one
  };
  TrayClock(Platform& inner, Close close, std::function<void()> letItWork)
      : FakeClockPlatform(inner), close_(close), letItWork_(letItWork) {}

  std::vector<uint32_t> sent;

  uint32_t ProgramStart(const std::string& commandLine, int showMode) override {
    if (close_ == Close::kNot) return 2;
    uint32_t result = inner_.ProgramStart(commandLine, showMode);
    if (close_ == Close::kEndsItFirst) letItWork_();
    return result;
  }
  intptr_t UiSendMessage(WindowHandle window, uint32_t message, uintptr_t w,
                         intptr_t l) override {
    sent.push_back(message);
    return inner_.UiSendMessage(window, message, w, l);
  }

 private:
  Close close_;
  std::function<void()> letItWork_;
};

// The "close" instance and the loop both ask the running tray program to
// end. Each order is forced once; left to the machine, either may come
// first, so only what holds in both orders is checked there.
TEST_F(RunningPrograms, TrayProgramIsAskedToEnd) {
  using Close = TrayClock::Close;
  struct Case {
    const char* name;
    Close close;
    bool result;  // not checked when raced
    size_t sends;
  } cases[] = {
      {"the close instance ends it before the first look", Close::kEndsItFirst,
       false, 0},
      {"the loop's message ends it", Close::kNot, true, 1},
      {"both race", Close::kRaces, false, 0},
  };
  Install("tray_program", "C:\\WINDOWS\\SYSTEM\\KLDPCSCT.EXE");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start("C:\\WINDOWS\\SYSTEM\\KLDPCSCT.EXE");
    ASSERT_TRUE(test::Eventually([&] { return WindowOpen("KLDEXIT56577"); }));

    TrayClock clock(machine_.Platform(), c.close,
                    [&] { EXPECT_TRUE(Gone("KLDPCSCT")); });
    // A look that finds the window means it has been asked to end: each
    // wait lasts until it has.
    clock.onWait = [&](uint32_t) { EXPECT_TRUE(Gone("KLDPCSCT")); };
    RunContext ctx(clock);
    ctx.windowsDir = "C:\\WINDOWS\\";
    const bool result = StopTrayProgram(ctx);
    if (c.close == Close::kRaces) {
      // True exactly when a look found the window, and then one wait.
      EXPECT_EQ(clock.Waits().size(), result ? 1u : 0u);
      EXPECT_LE(clock.sent.size(), 1u);
    } else {
      EXPECT_EQ(result, c.result);
      EXPECT_EQ(clock.sent, std::vector<uint32_t>(c.sends, 0x0400));
      EXPECT_EQ(clock.Waits(), std::vector<uint32_t>(c.sends, 100));
    }
    EXPECT_TRUE(Gone("KLDPCSCT"));
    EXPECT_FALSE(WindowOpen("KLDEXIT56577"));
  }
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
    // The server takes the quit from before it announces its window.
    ASSERT_TRUE(test::Eventually([&] {
      return WindowOpen("MCARDSRVEXIT8687234") && !Tasks(c.module).empty();
    }));
    FakeClockPlatform clock(machine_.Platform());
    clock.onWait = [&](uint32_t) { EXPECT_TRUE(Gone(c.module)); };
    RunContext ctx(clock);
    ctx.windowsDir = "C:\\WINDOWS\\";
    EXPECT_TRUE(StopCardServers(ctx));
    EXPECT_EQ(clock.Waits(), std::vector<uint32_t>{1000});
    EXPECT_TRUE(Tasks(c.module).empty());
  }
}

// A dry run asks no program to end: the tray program's "close" instance is
// never started, the servers keep running with their windows open, and the
// view counts them ended once asked, so the run goes on after one wait.
TEST_F(RunningPrograms, ADryRunListsThemAndLeavesThemRunning) {
  Install("tray_program", "C:\\WINDOWS\\SYSTEM\\KLDPCSCT.EXE");
  Install("card_server", "C:\\WINDOWS\\SYSTEM\\MCARDS32.EXE");
  Start("C:\\WINDOWS\\SYSTEM\\KLDPCSCT.EXE");
  Start("C:\\WINDOWS\\SYSTEM\\MCARDS32.EXE");
  ASSERT_TRUE(test::Eventually([&] {
    return WindowOpen("KLDEXIT56577") && WindowOpen("MCARDSRVEXIT8687234") &&
           !Tasks("MCARDS32").empty();
  }));
  HostConfig config = machine_.Config();
  config.dryRun = true;
  HostPlatform asking(config);
  std::string error;
  std::unique_ptr<Platform> scratch = MakeDryRunScratch(asking, error);
  ASSERT_TRUE(scratch) << error;
  overlay::OverlayPlatform view(machine_.Platform(), *scratch);
  FakeClockPlatform clock(view);
  RunContext ctx(clock);
  ctx.windowsDir = "C:\\WINDOWS\\";

  EXPECT_TRUE(StopTrayProgram(ctx));
  EXPECT_TRUE(StopCardServers(ctx));
  EXPECT_EQ(clock.Waits(), (std::vector<uint32_t>{100, 1000}));
  EXPECT_TRUE(WindowOpen("KLDEXIT56577"));
  EXPECT_TRUE(WindowOpen("MCARDSRVEXIT8687234"));
  EXPECT_EQ(Tasks("KLDPCSCT").size(), 1u);
  EXPECT_EQ(Tasks("MCARDS32").size(), 1u);
  const overlay::ChangeSet changes = view.Changes();
  ASSERT_EQ(changes.programs.size(), 1u);
  EXPECT_EQ(changes.programs[0].commandLine,
            "C:\\WINDOWS\\SYSTEM\\KLDPCSCT.EXE close");
  EXPECT_EQ(changes.messages,
            (std::vector<std::string>{
                "window of class KLDEXIT56577: end request (WM_USER+0)",
                "window of class MCARDSRVEXIT8687234: end request (WM_USER+0)",
                "MCARDS32: quit (WM_QUIT)"}));
}

TEST_F(RunningPrograms, CardServerIgnoringTheQuitIsLeftAfterTenAttempts) {
  Install("card_server", "C:\\WINDOWS\\SYSTEM\\MCARDS32.EXE");
  Start("C:\\WINDOWS\\SYSTEM\\MCARDS32.EXE ignorequit");
  // Listed from its start on, it ignores the quit only once its code runs.
  ASSERT_TRUE(test::Eventually([&] {
    std::vector<uint32_t> servers = Tasks("MCARDS32");
    return servers.size() == 1 &&
           test::IgnoresSignal(static_cast<pid_t>(servers[0]), SIGTERM);
  }));
  FakeClockPlatform clock(machine_.Platform());
  RunContext ctx(clock);
  ctx.windowsDir = "C:\\WINDOWS\\";
  EXPECT_FALSE(StopCardServers(ctx));
  EXPECT_EQ(clock.Waits(), std::vector<uint32_t>(10, 1000));
  EXPECT_EQ(Tasks("MCARDS32").size(), 1u);
}

}  // namespace
}  // namespace kld

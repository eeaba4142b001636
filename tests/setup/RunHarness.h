// Helpers for the setup-control tests: a platform that records the message
// boxes and answers them from a script (on a fake clock, so no wait takes
// real time), and a whole run on a machine in a temp folder.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/testkit/FakeClock.h"
#include "run/Messages.h"
#include "setup/MainLine.h"
#include "tests/common/TempMachine.h"

using namespace kld::run;
using namespace kld::setup;

namespace kld::test {

struct ShownBox {
  std::string text;
  std::string caption;
  uint32_t flags = 0;
  friend bool operator==(const ShownBox& a, const ShownBox& b) {
    return a.text == b.text && a.caption == b.caption && a.flags == b.flags;
  }
};

inline std::ostream& operator<<(std::ostream& out, const ShownBox& box) {
  return out << "{\"" << box.text << "\", \"" << box.caption << "\", 0x"
             << std::hex << box.flags << std::dec << "}";
}

class ScriptedBoxes : public FakeClockPlatform {
 public:
  explicit ScriptedBoxes(Platform& inner) : FakeClockPlatform(inner) {}

  // Button codes given in order; a box beyond the script gets 0 (no
  // answer), as on a machine where nobody is there to answer.
  std::deque<int32_t> answers;
  std::vector<ShownBox> shown;
  // Called before every profile read, to raise a failure from inside a step.
  std::function<void(const std::string& key)> onProfileGet;
  // Hands the boxes on to the machine (which answers from its own
  // configuration and reports every box on standard error).
  bool forwardBoxes = false;

  int32_t UiMessageBox(const std::string& text, const std::string& caption,
                       uint32_t flags) override {
    shown.push_back({text, caption, flags});
    if (forwardBoxes)
      return FakeClockPlatform::UiMessageBox(text, caption, flags);
    if (answers.empty()) return 0;
    int32_t answer = answers.front();
    answers.pop_front();
    return answer;
  }
  std::string ProfileGet(const std::string& file, const std::string& section,
                         const std::string& key,
                         const std::string& defaultValue,
                         uint32_t bufferSize) override {
    if (onProfileGet) onProfileGet(key);
    return FakeClockPlatform::ProfileGet(file, section, key, defaultValue,
                                         bufferSize);
  }
};

// One run of the setup program on a machine of the given kind, started as
// C:\SETUP\Inst7316.exe (or `program`) with a command tail.
class WholeRun {
 public:
  explicit WholeRun(PlatformKind kind,
                    const std::string& program = "C:\\SETUP\\Inst7316.exe")
      : machine_(kind), program_(program) {
    machine_.Config().answersGiven = true;
    machine_.Config().useTerminal = false;
    machine_.WriteFile(program_, "program image");
    machine_.Config().modulePath = machine_.HostPath(program_);
  }

  TempMachine& Machine() { return machine_; }
  ScriptedBoxes& Boxes() { return *boxes_; }
  RunContext& Context() { return *ctx_; }

  // The platform and context of a run with these words; the boxes are
  // answered in order. Run() then does start-up and the main line.
  void Prepare(const std::string& commandTail, std::vector<int32_t> answers) {
    machine_.Config().commandTail = commandTail;
    machine_.Config().commandTailGiven = true;
    boxes_ = std::make_unique<ScriptedBoxes>(machine_.Platform());
    boxes_->answers.assign(answers.begin(), answers.end());
    ctx_ = std::make_unique<RunContext>(*boxes_);
  }
  int Run() {
    StartUp(*ctx_);
    return RunMainLine(*ctx_);
  }
  int Start(const std::string& commandTail, std::vector<int32_t> answers) {
    Prepare(commandTail, std::move(answers));
    return Run();
  }

  std::string Log() {
    return machine_.Exists("C:\\WINDOWS\\setupkld.log")
               ? machine_.ReadFile("C:\\WINDOWS\\setupkld.log")
               : std::string("<no log>");
  }
  std::string WinIni() {
    return machine_.Exists("C:\\WINDOWS\\WIN.INI")
               ? machine_.ReadFile("C:\\WINDOWS\\WIN.INI")
               : std::string("<no WIN.INI>");
  }

 private:
  TempMachine machine_;
  std::string program_;
  std::unique_ptr<ScriptedBoxes> boxes_;
  std::unique_ptr<RunContext> ctx_;
};

// Lines joined with CR LF, each line ended.
inline std::string CrLfLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

}  // namespace kld::test

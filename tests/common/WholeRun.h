// One whole run of the setup program in this process: a machine of a
// platform kind in a temp folder, the program started as a Windows path
// with a command tail, the boxes answered from a script, StartUp and the
// main line run on the layers of the test kit, from the machine up:
//   the machine's host platform
//   -> FaultInjectingPlatform  faults, files in use (disarmed it passes all)
//   -> RecordingPlatform       programs started, queued replacements, the
//                              program's own file and command tail
//   -> a view, when makeView   a dry run's view of the machine
//      is set
//   -> FakeClockPlatform       no wait takes real time
//   -> ScriptedBoxes           answers and records every box
// Prepare makes the layers anew for each run, so that every run counts its
// calls from one; between Prepare and Run a test arms them.
//
// Header only: it needs setup/, which only the folders of whole-run tests
// link.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/testkit/FakeClock.h"
#include "platform/testkit/FaultInjectingPlatform.h"
#include "platform/testkit/RecordingPlatform.h"
#include "platform/testkit/ScriptedBoxes.h"
#include "setup/MainLine.h"
#include "tests/common/TempMachine.h"

namespace kld::test {

class WholeRun {
 public:
  // The machine's platform is made only by the first Prepare, so that a
  // test may still change its configuration until then.
  explicit WholeRun(PlatformKind kind,
                    const std::string& program = "C:\\SETUP\\Inst7316.exe")
      : machine_(kind), program_(program) {
    machine_.WriteFile(program_, "program image");
    machine_.Config().modulePath = machine_.HostPath(program_);
  }

  TempMachine& Machine() { return machine_; }
  const std::string& Program() const { return program_; }

  // The layers and context of a run with these words; the boxes are
  // answered in order, then as `after` says.
  void Prepare(const std::string& commandTail, std::vector<int32_t> answers,
               ScriptedBoxes::AfterScript after =
                   ScriptedBoxes::AfterScript::kNoButton) {
    ctx_.reset();
    boxes_.reset();
    clock_.reset();
    view_.reset();
    system_.reset();
    faults_.reset();
    faults_ = std::make_unique<FaultInjectingPlatform>(machine_.Platform());
    system_ = std::make_unique<RecordingPlatform>(*faults_);
    system_->SetOwnFile(program_, commandTail);
    if (makeView) view_ = makeView(*system_);
    clock_ = std::make_unique<FakeClockPlatform>(view_ ? *view_ : *system_);
    boxes_ = std::make_unique<ScriptedBoxes>(*clock_, after);
    boxes_->script.assign(answers.begin(), answers.end());
    ctx_ = std::make_unique<RunContext>(*boxes_);
  }
  // Start-up and the main line on the prepared layers; the code of how the
  // run ended (the exit code with KLD_EXIT_CODE=1).
  int Run() {
    setup::StartUp(*ctx_);
    return setup::RunMainLine(*ctx_).Code();
  }
  int Start(const std::string& commandTail, std::vector<int32_t> answers,
            ScriptedBoxes::AfterScript after =
                ScriptedBoxes::AfterScript::kNoButton) {
    Prepare(commandTail, std::move(answers), after);
    return Run();
  }

  // A layer that each Prepare makes anew over the recording layer (a dry
  // run's view of the machine); none while unset. A test keeps what the
  // view stands on alive as long as the harness.
  std::function<std::unique_ptr<Platform>(Platform& below)> makeView;

  // The layers of the last prepared run.
  FaultInjectingPlatform& Faults() { return *faults_; }
  RecordingPlatform& System() { return *system_; }
  FakeClockPlatform& Clock() { return *clock_; }
  ScriptedBoxes& Boxes() { return *boxes_; }
  const std::vector<ShownBox>& Shown() const { return boxes_->shown; }
  RunContext& Context() { return *ctx_; }

  // What the run leaves: a file's bytes, or "<none>" when it is missing.
  std::string Text(const std::string& windowsPath) {
    return machine_.Exists(windowsPath) ? machine_.ReadFile(windowsPath)
                                        : std::string("<none>");
  }
  std::string Log() { return Text("C:\\WINDOWS\\setupkld.log"); }

 private:
  TempMachine machine_;
  std::string program_;
  // Made in this order, each on the one before; the context last.
  std::unique_ptr<FaultInjectingPlatform> faults_;
  std::unique_ptr<RecordingPlatform> system_;
  std::unique_ptr<Platform> view_;
  std::unique_ptr<FakeClockPlatform> clock_;
  std::unique_ptr<ScriptedBoxes> boxes_;
  std::unique_ptr<RunContext> ctx_;
};

}  // namespace kld::test

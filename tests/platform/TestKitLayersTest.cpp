// The scripted message boxes and the recording layer of the test kit: what
// a whole-run test reads off them must be what the run did.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/testkit/RecordingPlatform.h"
#include "platform/testkit/ScriptedBoxes.h"
#include "tests/common/TempMachine.h"

namespace kld {
namespace {

using namespace test;

TEST(ScriptedBoxes, AnswerTheScriptThenAsTheRuleAfterItSays) {
  struct Case {
    const char* name;
    ScriptedBoxes::AfterScript after;
    std::vector<int32_t> beyondScript;  // the answers to the last two boxes
  } cases[] = {
      {"nobody answers", ScriptedBoxes::AfterScript::kNoButton, {0, 0}},
      {"the default button",
       ScriptedBoxes::AfterScript::kDefaultButton,
       {BoxButton::kYes, BoxButton::kOk}},
      // The machine below has answers of its own.
      {"the machine answers",
       ScriptedBoxes::AfterScript::kPassOn,
       {BoxButton::kNo, BoxButton::kOk}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempMachine machine;
    machine.Config().answers = {BoxButton::kNo, BoxButton::kOk};
    ScriptedBoxes boxes(machine.Platform(), c.after);
    boxes.script = {BoxButton::kNo};
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(boxes.UiMessageBox("Install?", "KALDORAN",
                                 (BoxStyle::kYesNo | BoxStyle::kIconQuestion)),
              BoxButton::kNo);
    EXPECT_EQ(boxes.UiMessageBox("Sure?", "KALDORAN",
                                 (BoxStyle::kYesNo | BoxStyle::kIconQuestion)),
              c.beyondScript[0]);
    EXPECT_EQ(boxes.UiMessageBox("Failed", "Other", BoxStyle::kIconStop),
              c.beyondScript[1]);
    const std::string reported = ::testing::internal::GetCapturedStderr();
    // Only boxes handed on reach the machine, which reports them.
    EXPECT_EQ(reported.empty(), c.after != ScriptedBoxes::AfterScript::kPassOn)
        << reported;
    EXPECT_EQ(
        boxes.shown,
        (std::vector<ShownBox>{
            {"Install?", "KALDORAN",
             (BoxStyle::kYesNo | BoxStyle::kIconQuestion)},
            {"Sure?", "KALDORAN", (BoxStyle::kYesNo | BoxStyle::kIconQuestion)},
            {"Failed", "Other", BoxStyle::kIconStop}}));
  }
}

// Starts are recorded as asked and, when they started, as started; a test
// may answer them itself. Queued replacements reach the machine too.
TEST(RecordingPlatform, RecordsStartsQueuedReplacementsAndTheOwnFile) {
  test::TempMachine machine;
  RecordingPlatform system(machine.Platform());
  EXPECT_EQ(system.SysModulePath(), machine.Platform().SysModulePath());
  system.SetOwnFile("C:\\SETUP\\setupkld.exe", "uninstall nointro");
  EXPECT_EQ(system.SysModulePath(), "C:\\SETUP\\setupkld.exe");
  EXPECT_EQ(system.SysCommandTail(), "uninstall nointro");

  EXPECT_LE(system.ProgramStart("C:\\WINDOWS\\NONE.EXE", 5), 31u);
  system.startProgram = [](const std::string& line) -> uint32_t {
    return line.find("KLDREG32") != std::string::npos ? 33 : 2;
  };
  EXPECT_EQ(system.ProgramStart("C:\\WINDOWS\\KLDREG32.EXE inst", 5), 33u);
  EXPECT_EQ(system.ProgramStart("C:\\WINDOWS\\OTHER.EXE", 5), 2u);
  EXPECT_EQ(system.commandLines,
            (std::vector<std::string>{"C:\\WINDOWS\\NONE.EXE",
                                      "C:\\WINDOWS\\KLDREG32.EXE inst",
                                      "C:\\WINDOWS\\OTHER.EXE"}));
  EXPECT_EQ(system.started,
            std::vector<std::string>{"C:\\WINDOWS\\KLDREG32.EXE inst"});
  EXPECT_EQ(system.programsStarted, 1);
  EXPECT_EQ(system.StartedWith("kldreg32.exe"), 1);

  using Queued = std::vector<std::pair<std::string, std::string>>;
  system.DosQueueReplaceAtRestart("C:\\WINDOWS\\TEMP\\A.DLL",
                                  "C:\\WINDOWS\\A.DLL");
  EXPECT_EQ(system.queuedReplacements,
            (Queued{{"C:\\WINDOWS\\TEMP\\A.DLL", "C:\\WINDOWS\\A.DLL"}}));
}

}  // namespace
}  // namespace kld

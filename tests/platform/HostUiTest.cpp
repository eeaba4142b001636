// Message boxes on the host: scripted answers in order, and every box
// written readably to standard error.
#include <gtest/gtest.h>

#include <string>

#include "tests/common/TempMachine.h"

namespace kld {
namespace {

using namespace test;

TEST(HostMessageBox, AnswersInOrderAndWritesEachBoxAsUtf8) {
  test::TempMachine machine;
  machine.Config().answers = {BoxButton::kYes, BoxButton::kNo, BoxButton::kOk};
  HostPlatform& p = machine.Platform();
  ::testing::internal::CaptureStderr();
  // Windows-1252: Ä is C4, the euro sign 80; CR breaks the line.
  EXPECT_EQ(p.UiMessageBox("Zeile 1\r\xC4nderung 5 \x80?", "KALDORAN",
                           (BoxStyle::kYesNo | BoxStyle::kIconQuestion)),
            BoxButton::kYes);
  EXPECT_EQ(p.UiMessageBox("Second\r\nline", "KALDORAN",
                           (BoxStyle::kYesNo | BoxStyle::kIconQuestion)),
            BoxButton::kNo);
  EXPECT_EQ(p.UiMessageBox("Done", "KALDORAN", BoxStyle::kIconInformation),
            BoxButton::kOk);
  EXPECT_EQ(p.UiMessageBox("No answers left", "KALDORAN", BoxStyle::kIconStop),
            0);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "[message box] KALDORAN: Zeile 1\n\xC3\x84nderung 5 \xE2\x82\xAC? "
            "(Yes/No) -> Yes\n"
            "[message box] KALDORAN: Second\nline (Yes/No) -> No\n"
            "[message box] KALDORAN: Done (OK) -> OK\n"
            "[message box] KALDORAN: No answers left (OK) -> no answer\n");
}

TEST(HostMessageBox, WithoutAnswersOrTerminalNoButtonIsPressed) {
  test::TempMachine machine;
  machine.Config().answersGiven = false;
  machine.Config().useTerminal = false;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(
      machine.Platform().UiMessageBox(
          "Install?", "KALDORAN", (BoxStyle::kYesNo | BoxStyle::kIconQuestion)),
      0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[message box] KALDORAN: Install? (Yes/No) -> no answer\n");
}

TEST(HostMessageBox, WaitingSleepsAndThereIsNoQueue) {
  test::TempMachine machine;
  HostPlatform& p = machine.Platform();
  EXPECT_FALSE(p.UiPumpOne());
  uint32_t before = p.SysTickCount();
  p.UiWaitForMessage(20);
  EXPECT_GE(static_cast<uint32_t>(p.SysTickCount() - before), 20u);
}

}  // namespace
}  // namespace kld

// Message boxes on the host: scripted answers in order, and every box
// written readably to standard error.
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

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
  EXPECT_EQ(p.UiMessageBox("No answers left", "KALDORAN",
                           (BoxStyle::kYesNo | BoxStyle::kIconQuestion)),
            0);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "[message box] KALDORAN: Zeile 1\n\xC3\x84nderung 5 \xE2\x82\xAC? "
            "(Yes/No) -> Yes\n"
            "[message box] KALDORAN: Second\nline (Yes/No) -> No\n"
            "[message box] KALDORAN: Done (OK) -> OK\n"
            "[message box] KALDORAN: No answers left (Yes/No) -> no answer\n");
}

// A report (an OK box) takes a scripted answer only when the next one is
// "ok"; otherwise it is acknowledged by itself and the answer stays for the
// next question. Questions take whatever comes next.
TEST(HostMessageBox, ReportsTakeAnAnswerOnlyWhenItIsOk) {
  const uint32_t question = BoxStyle::kYesNo | BoxStyle::kIconQuestion;
  const uint32_t info = BoxStyle::kOk | BoxStyle::kIconInformation;
  const uint32_t stop = BoxStyle::kOk | BoxStyle::kIconStop;
  constexpr int32_t kYes = BoxButton::kYes, kNo = BoxButton::kNo,
                    kOk = BoxButton::kOk;
  struct Case {
    const char* name;
    std::vector<int32_t> answers;
    std::vector<uint32_t> boxes;
    std::vector<int32_t> results;
  } cases[] = {
      {"yes outlives the reports before its question",
       {kYes},
       {info, stop, question, question},
       {kOk, kOk, kYes, 0}},
      {"ok answers the report it meets",
       {kOk, kYes},
       {stop, question},
       {kOk, kYes}},
      {"ok before a question answers the question",
       {kOk, kNo},
       {question, info, question},
       {kOk, kOk, kNo}},
      {"no answers: reports still acknowledged",
       {},
       {info, question, stop},
       {kOk, 0, kOk}},
      {"no left for the question after two oks",
       {kOk, kOk, kNo},
       {info, info, info, question},
       {kOk, kOk, kOk, kNo}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempMachine machine;
    machine.Config().answers = c.answers;
    std::vector<int32_t> results;
    ::testing::internal::CaptureStderr();
    for (uint32_t flags : c.boxes)
      results.push_back(machine.Platform().UiMessageBox("Text", "C", flags));
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(results, c.results);
    // Each box is still written once, with the answer it got.
    size_t lines = 0;
    for (size_t at = err.find("[message box] C: Text (");
         at != std::string::npos;
         at = err.find("[message box] C: Text (", at + 1))
      ++lines;
    EXPECT_EQ(lines, c.boxes.size()) << err;
  }
}

// On a terminal the box is its prompt, shown once, and the answer is what
// was typed there (a word it does not know is asked again).
TEST(HostMessageBox, OnATerminalEachBoxIsShownOnce) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  const int savedInput = dup(STDIN_FILENO);
  ASSERT_GE(savedInput, 0);
  ASSERT_GE(dup2(slave, STDIN_FILENO), 0);
  const std::string typed = "maybe\nja\n\n";
  ASSERT_EQ(write(master, typed.data(), typed.size()),
            static_cast<ssize_t>(typed.size()));

  test::TempMachine machine;
  machine.Config().answersGiven = false;
  machine.Config().useTerminal = true;
  HostPlatform& p = machine.Platform();
  ::testing::internal::CaptureStderr();
  const int32_t first = p.UiMessageBox(
      "Install?", "KALDORAN", (BoxStyle::kYesNo | BoxStyle::kIconQuestion));
  const int32_t second =
      p.UiMessageBox("Done", "KALDORAN", BoxStyle::kIconInformation);
  const std::string err = ::testing::internal::GetCapturedStderr();

  dup2(savedInput, STDIN_FILENO);
  close(savedInput);
  close(slave);
  close(master);
  std::cin.clear();
  EXPECT_EQ(first, BoxButton::kYes);
  EXPECT_EQ(second, BoxButton::kOk);
  EXPECT_EQ(err,
            "\n== KALDORAN ==\nInstall?\n[Yes/No]? [Yes/No]? "
            "\n== KALDORAN ==\nDone\n[OK]? ");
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

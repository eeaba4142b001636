// Message boxes on the host: scripted answers, the terminal, a window
// through Wine, or none. A box asked on the terminal is shown there once;
// every other box is written to standard error with the answer it got.
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "platform/host/Cp1252.h"
#include "platform/host/HostState.h"
#include "platform/host/WineBox.h"

namespace kld {
namespace {

// Windows-1252 text for a UTF-8 reader, CR (alone or before LF) as a line
// break.
std::string Readable(const std::string& ansi) {
  std::string text;
  for (size_t i = 0; i < ansi.size(); ++i) {
    if (ansi[i] == '\r') {
      text += '\n';
      if (i + 1 < ansi.size() && ansi[i + 1] == '\n') ++i;
    } else {
      text += ansi[i];
    }
  }
  return host::Utf8FromAnsi(text);
}

struct Buttons {
  const char* names;  // as the box shows them
  bool yesNo;
  bool cancel;
};

Buttons ButtonsOf(uint32_t flags) {
  switch (flags & BoxStyle::kButtonsMask) {
    case 1:
      return {"OK/Cancel", false, true};
    case 3:
      return {"Yes/No/Cancel", true, true};
    case 4:
      return {"Yes/No", true, false};
    default:
      return {"OK", false, false};
  }
}

const char* AnswerName(int32_t answer) {
  switch (answer) {
    case BoxButton::kOk:
      return "OK";
    case BoxButton::kCancel:
      return "Cancel";
    case BoxButton::kYes:
      return "Yes";
    case BoxButton::kNo:
      return "No";
    default:
      return "no answer";
  }
}

int32_t AskTerminal(const std::string& caption, const std::string& text,
                    const Buttons& buttons) {
  std::cerr << "\n== " << caption << " ==\n" << text << "\n";
  while (true) {
    std::cerr << (buttons.yesNo ? "[Yes/No" : "[OK")
              << (buttons.cancel ? "/Cancel]? " : "]? ") << std::flush;
    std::string line;
    if (!std::getline(std::cin, line)) {
      std::cerr << "\n";
      return 0;
    }
    std::string word;
    for (char c : line) {
      if (c != ' ' && c != '\t' && c != '\r')
        word += static_cast<char>(tolower(c));
    }
    if (buttons.yesNo &&
        (word == "y" || word == "yes" || word == "j" || word == "ja")) {
      return BoxButton::kYes;
    }
    if (buttons.yesNo && (word == "n" || word == "no" || word == "nein")) {
      return BoxButton::kNo;
    }
    if (!buttons.yesNo && (word.empty() || word == "ok")) return BoxButton::kOk;
    if (buttons.cancel && (word == "c" || word == "cancel"))
      return BoxButton::kCancel;
  }
}

}  // namespace

int32_t HostPlatform::UiMessageBox(const std::string& text,
                                   const std::string& caption, uint32_t flags) {
  const host::StepEnds stepEnds(state_->profiles, state_->paths);
  HostConfig& config = state_->config;
  Buttons buttons = ButtonsOf(flags);
  std::string readableCaption = Readable(caption);
  std::string readableText = Readable(text);
  int32_t answer = 0;
  if (config.answersGiven) {
    const bool okOnly = (flags & BoxStyle::kButtonsMask) == BoxStyle::kOk;
    const bool answered = state_->nextAnswer < config.answers.size();
    // A report takes an answer only when the script has "ok" next: a
    // script of answers to the questions ("yes") is not spent on reports,
    // which are acknowledged by themselves.
    if (okOnly) {
      answer = BoxButton::kOk;
      if (answered && config.answers[state_->nextAnswer] == BoxButton::kOk)
        ++state_->nextAnswer;
    } else if (answered) {
      answer = config.answers[state_->nextAnswer++];
    }
  } else if (config.useTerminal && isatty(STDIN_FILENO)) {
    // The prompt was the box; the answer stands where it was typed.
    return AskTerminal(readableCaption, readableText, buttons);
  } else if (config.wineBoxes) {
    answer = host::ShowBoxThroughWine(config.wine, config.prefix, text, caption,
                                      flags);
  }
  std::cerr << "[message box] " << readableCaption << ": " << readableText
            << " (" << buttons.names << ") -> " << AnswerName(answer)
            << std::endl;
  return answer;
}

void HostPlatform::UiNotice(const std::string& line) {
  std::cerr << Readable(line) << std::endl;
}

bool HostPlatform::UiPumpOne() {
  const host::StepEnds stepEnds(state_->profiles, state_->paths);
  return false;
}

// No message queue on the host: waiting is sleeping.
void HostPlatform::UiWaitForMessage(uint32_t milliseconds) {
  const host::StepEnds stepEnds(state_->profiles, state_->paths);
  struct timespec wait;
  wait.tv_sec = milliseconds / 1000;
  wait.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
  while (nanosleep(&wait, &wait) != 0) {
  }
}

}  // namespace kld

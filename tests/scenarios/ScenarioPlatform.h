// A test platform over a TempMachine's host platform: the fake clock, files
// marked "in use" as if another program held them, a record of every
// message box with scripted answers, and a count of the programs started.
#pragma once

#include <algorithm>
#include <cctype>
#include <deque>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/testkit/FakeClock.h"
#include "run/RunContext.h"

using namespace kld::run;

namespace kld::test {

struct RecordedBox {
  std::string text;
  uint32_t flags = 0;
};

class ScenarioPlatform : public FakeClockPlatform {
 public:
  explicit ScenarioPlatform(Platform& inner) : FakeClockPlatform(inner) {}

  // ---- files in use (Windows paths, letter case ignored) -------------------
  void HoldInUse(const std::string& path) { inUse_.insert(Key(path)); }
  void Release(const std::string& path) { inUse_.erase(Key(path)); }

  FileHandle DosOpen(const std::string& path, int dosMode) override {
    // Only an open that lets every other program in gets past a holder.
    if (Held(path) && (dosMode & 0x70) != 64)
      return -DosError::kSharingViolation;
    return inner_.DosOpen(path, dosMode);
  }
  FileHandle DosCreate(const std::string& path) override {
    if (Held(path)) return -DosError::kAccessDenied;
    return inner_.DosCreate(path);
  }
  bool DosDelete(const std::string& path) override {
    return !Held(path) && inner_.DosDelete(path);
  }
  bool DosRename(const std::string& from, const std::string& to) override {
    return !Held(from) && !Held(to) && inner_.DosRename(from, to);
  }
  bool DosReplace(const std::string& from, const std::string& to) override {
    return !Held(from) && !Held(to) && inner_.DosReplace(from, to);
  }

  // Replacements queued with the system for its next start: {from, to}.
  std::vector<std::pair<std::string, std::string>> queuedReplacements;
  bool DosQueueReplaceAtRestart(const std::string& from,
                                const std::string& to) override {
    queuedReplacements.emplace_back(from, to);
    return inner_.DosQueueReplaceAtRestart(from, to);
  }

  // ---- message boxes
  // ----------------------------------------------------------- Answers in
  // order; when they run out, questions get Yes and reports OK.
  std::deque<int32_t> answers;
  std::vector<RecordedBox> boxes;

  int32_t UiMessageBox(const std::string& text, const std::string&,
                       uint32_t flags) override {
    boxes.push_back({text, flags});
    if (!answers.empty()) {
      int32_t a = answers.front();
      answers.pop_front();
      return a;
    }
    return (flags & 0x0F) == 0x04 ? 6 : 1;
  }

  // ---- programs
  // ----------------------------------------------------------------------
  int programsStarted = 0;
  std::vector<std::string> commandLines;  // every start asked for
  std::vector<std::string> started;       // those that started

  uint32_t ProgramStart(const std::string& commandLine, int showMode) override {
    commandLines.push_back(commandLine);
    uint32_t result = inner_.ProgramStart(commandLine, showMode);
    if (result > 31) {
      ++programsStarted;
      started.push_back(commandLine);
    }
    return result;
  }
  // How many started command lines hold `text` (letter case ignored).
  int StartedWith(const std::string& text) const {
    int n = 0;
    for (const auto& line : started)
      if (Key(line).find(Key(text)) != std::string::npos) ++n;
    return n;
  }

  // ---- the program's own file and command line
  // -------------------------------
  bool ownFileGiven = false;
  std::string ownFile;      // OEM Windows path of the running program
  std::string commandTail;  // the words after the program name

  std::string SysModulePath() override {
    return ownFileGiven ? ownFile : inner_.SysModulePath();
  }
  std::string SysCommandTail() override {
    return ownFileGiven ? commandTail : inner_.SysCommandTail();
  }

 private:
  static std::string Key(const std::string& path) {
    std::string k = path;
    std::transform(k.begin(), k.end(), k.begin(),
                   [](unsigned char c) { return std::toupper(c); });
    return k;
  }
  bool Held(const std::string& path) const {
    return inUse_.count(Key(path)) != 0;
  }

  std::set<std::string> inUse_;
};

}  // namespace kld::test

// What a run asks of the system besides files and boxes: the programs it
// starts, the replacements it queues for the next system start and every
// look it takes at the disk, each recorded; and the program's own file and
// command tail as a test sets them, so that one machine serves many runs
// with different words.
#pragma once

#include <algorithm>
#include <cctype>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/testkit/ForwardingPlatform.h"

namespace kld {

class RecordingPlatform : public ForwardingPlatform {
 public:
  explicit RecordingPlatform(Platform& inner) : ForwardingPlatform(inner) {}

  // ---- programs
  std::vector<std::string> commandLines;  // every start asked for
  std::vector<std::string> started;       // those that started
  int programsStarted = 0;
  // Answers program starts in place of the platform below when set.
  std::function<uint32_t(const std::string& commandLine)> startProgram;

  uint32_t ProgramStart(const std::string& commandLine, int showMode) override {
    commandLines.push_back(commandLine);
    const uint32_t result = startProgram
                                ? startProgram(commandLine)
                                : inner_.ProgramStart(commandLine, showMode);
    // Results of 31 or less are the failures of a start.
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
      if (Upper(line).find(Upper(text)) != std::string::npos) ++n;
    return n;
  }

  // ---- the machine lock
  int machineLocks = 0;
  // How many program starts had been asked for when the lock was first
  // taken (-1: never taken).
  int startsBeforeLock = -1;
  bool SysLockMachine() override {
    if (machineLocks++ == 0)
      startsBeforeLock = static_cast<int>(commandLines.size());
    return inner_.SysLockMachine();
  }

  // ---- replacements queued with the system for its next start
  std::vector<std::pair<std::string, std::string>> queuedReplacements;
  bool DosQueueReplaceAtRestart(const std::string& from,
                                const std::string& to) override {
    queuedReplacements.emplace_back(from, to);
    return inner_.DosQueueReplaceAtRestart(from, to);
  }

  // ---- looks at the disk: find-first, attributes, folder listings
  struct Look {
    const char* service;  // "find", "attributes" or "list"
    std::string path;     // the OEM path or pattern asked for
  };
  std::vector<Look> looks;
  bool DosFindFirst(const std::string& pattern, uint8_t attributeMask,
                    FoundEntry& found) override {
    looks.push_back({"find", pattern});
    return inner_.DosFindFirst(pattern, attributeMask, found);
  }
  int32_t DosAttributes(const std::string& path) override {
    looks.push_back({"attributes", path});
    return inner_.DosAttributes(path);
  }
  bool DosListFolder(const std::string& folder,
                     std::vector<std::string>& names) override {
    looks.push_back({"list", folder});
    return inner_.DosListFolder(folder, names);
  }
  // How many looks of a service (nullptr: any) asked for the path (letter
  // case and a trailing backslash ignored).
  int LooksAt(const std::string& path, const char* service = nullptr) const {
    int n = 0;
    for (const Look& look : looks) {
      if ((service == nullptr || std::string(service) == look.service) &&
          Folder(look.path) == Folder(path))
        ++n;
    }
    return n;
  }

  // ---- the program's own file and command line
  // The OEM Windows path of the running program and the words after its
  // name; until set, the platform below answers.
  void SetOwnFile(const std::string& path, const std::string& commandTail) {
    ownFileGiven_ = true;
    ownFile_ = path;
    commandTail_ = commandTail;
  }
  std::string SysModulePath() override {
    return ownFileGiven_ ? ownFile_ : inner_.SysModulePath();
  }
  std::string SysCommandTail() override {
    return ownFileGiven_ ? commandTail_ : inner_.SysCommandTail();
  }

 private:
  static std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return std::toupper(c); });
    return text;
  }
  static std::string Folder(const std::string& path) {
    std::string key = Upper(path);
    if (key.size() > 3 && key.back() == '\\') key.pop_back();
    return key;
  }

  bool ownFileGiven_ = false;
  std::string ownFile_;
  std::string commandTail_;
};

}  // namespace kld

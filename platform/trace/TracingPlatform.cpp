#include "platform/trace/TracingPlatform.h"

#include <cstdio>

namespace kld::trace {

namespace {

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

std::string Number(long long value) { return std::to_string(value); }

std::string Hex(unsigned long value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%lX", value);
  return text;
}

std::string Quoted(const char* text) {
  return text == nullptr ? "(none)" : Quoted(std::string(text));
}

}  // namespace

TracingPlatform::TracingPlatform(Platform& inner, bool traceEveryFailure)
    : inner_(inner), traceEveryFailure_(traceEveryFailure) {
  Succeeded();  // what came before the view is no call of the run
}

bool TracingPlatform::Asked(Platform& platform) {
  return platform.SysSetting("KLD_TRACE") == "1";
}

void TracingPlatform::Failed(const std::string& what, const std::string& result,
                             Kind kind, const std::string& verb,
                             const std::string& file) {
  // There() may have taken the call's error already.
  SystemError said = inner_.SysLastError();
  if (said.text.empty()) said = pending_;
  pending_ = SystemError();
  if (traceEveryFailure_) {
    inner_.UiNotice("trace: " + what + " -> " + result +
                    (said.text.empty() ? "" : ": " + said.text));
  }
  // A reason to tell: the system refused (rights, a read-only or full
  // disk), not a rule of the setup's own (in use, read-only attribute),
  // which the log tells, nor a file that is simply not there.
  if (kind != Kind::kWrite || said.text.empty() || said.notThere) return;
  if (!noted_.insert(file + "\n" + said.text).second) return;
  inner_.UiNotice("cannot " + verb + " " + file + ": " + said.text);
}

bool TracingPlatform::There(const std::string& path) {
  // Asked after the failed call; its error is read before (Failed) only
  // when this probe leaves none of its own.
  const SystemError said = inner_.SysLastError();
  const bool there = inner_.DosAttributes(path) >= 0;
  static_cast<void>(inner_.SysLastError());
  pending_ = said;
  return there;
}

void TracingPlatform::Succeeded() { static_cast<void>(inner_.SysLastError()); }

std::string TracingPlatform::FileOf(FileHandle file) const {
  auto it = openFiles_.find(file);
  return it == openFiles_.end() ? "handle " + Number(file) : it->second;
}

FileHandle TracingPlatform::DosOpen(const std::string& path, int dosMode) {
  const FileHandle file = inner_.DosOpen(path, dosMode);
  if (file < 0) {
    const bool writing = (dosMode & 7) != DosMode::kReadOnly;
    Failed("DosOpen " + Quoted(path) + " mode " + Hex(dosMode), Number(file),
           writing ? Kind::kWrite : Kind::kQuery, "write", path);
  } else {
    openFiles_[file] = path;
    Succeeded();
  }
  return file;
}

FileHandle TracingPlatform::DosCreate(const std::string& path) {
  const FileHandle file = inner_.DosCreate(path);
  if (file < 0) {
    Failed("DosCreate " + Quoted(path), Number(file), Kind::kWrite, "write",
           path);
  } else {
    openFiles_[file] = path;
    Succeeded();
  }
  return file;
}

int32_t TracingPlatform::DosRead(FileHandle file, void* buffer, int32_t count) {
  const int32_t read = inner_.DosRead(file, buffer, count);
  if (read < 0) {
    Failed("DosRead " + Quoted(FileOf(file)) + " " + Number(count),
           Number(read), Kind::kQuery, "", "");
  } else {
    Succeeded();
  }
  return read;
}

int32_t TracingPlatform::DosWrite(FileHandle file, const void* buffer,
                                  int32_t count) {
  const int32_t written = inner_.DosWrite(file, buffer, count);
  if (written != count) {
    Failed("DosWrite " + Quoted(FileOf(file)) + " " + Number(count),
           Number(written), Kind::kWrite, "write", FileOf(file));
  } else {
    Succeeded();
  }
  return written;
}

int32_t TracingPlatform::DosSeek(FileHandle file, int32_t offset, int origin) {
  const int32_t position = inner_.DosSeek(file, offset, origin);
  if (position < 0) {
    Failed("DosSeek " + Quoted(FileOf(file)) + " " + Number(offset) + " from " +
               Number(origin),
           Number(position), Kind::kQuery, "", "");
  } else {
    Succeeded();
  }
  return position;
}

bool TracingPlatform::DosClose(FileHandle file) {
  const bool closed = inner_.DosClose(file);
  if (!closed) {
    Failed("DosClose " + Quoted(FileOf(file)), "false", Kind::kQuery, "", "");
  } else {
    Succeeded();
  }
  openFiles_.erase(file);
  return closed;
}

bool TracingPlatform::DosDelete(const std::string& path) {
  const bool done = inner_.DosDelete(path);
  if (!done) {
    // A file that is not there was not refused: whatever error a probe on
    // the way left, there is nothing to tell.
    Failed("DosDelete " + Quoted(path), "false",
           There(path) ? Kind::kWrite : Kind::kQuery, "delete", path);
  } else {
    Succeeded();
  }
  return done;
}

bool TracingPlatform::DosRename(const std::string& from,
                                const std::string& to) {
  const bool done = inner_.DosRename(from, to);
  if (!done) {
    Failed("DosRename " + Quoted(from) + " " + Quoted(to), "false",
           There(from) ? Kind::kWrite : Kind::kQuery, "rename",
           from + " to " + to);
  } else {
    Succeeded();
  }
  return done;
}

bool TracingPlatform::DosReplace(const std::string& from,
                                 const std::string& to) {
  const bool done = inner_.DosReplace(from, to);
  if (!done) {
    Failed("DosReplace " + Quoted(from) + " " + Quoted(to), "false",
           Kind::kWrite, "write", to);
  } else {
    Succeeded();
  }
  return done;
}

bool TracingPlatform::DosCopyRunBit(const std::string& from,
                                    const std::string& to) {
  const bool done = inner_.DosCopyRunBit(from, to);
  if (!done) {
    Failed("DosCopyRunBit " + Quoted(from) + " " + Quoted(to), "false",
           Kind::kWrite, "set the run bit of", to);
  } else {
    Succeeded();
  }
  return done;
}

bool TracingPlatform::DosQueueReplaceAtRestart(const std::string& from,
                                               const std::string& to) {
  const bool done = inner_.DosQueueReplaceAtRestart(from, to);
  if (!done) {
    Failed("DosQueueReplaceAtRestart " + Quoted(from) + " " + Quoted(to),
           "false", Kind::kQuery, "", "");
  } else {
    Succeeded();
  }
  return done;
}

bool TracingPlatform::DosFindFirst(const std::string& pattern,
                                   uint8_t attributeMask, FoundEntry& found) {
  const bool any = inner_.DosFindFirst(pattern, attributeMask, found);
  Succeeded();  // no match is an answer
  return any;
}

int32_t TracingPlatform::DosAttributes(const std::string& path) {
  const int32_t attributes = inner_.DosAttributes(path);
  Succeeded();  // -1 says the file is not there: an answer
  return attributes;
}

bool TracingPlatform::DosListFolder(const std::string& folder,
                                    std::vector<std::string>& names) {
  const bool read = inner_.DosListFolder(folder, names);
  if (!read) {
    Failed("DosListFolder " + Quoted(folder), "false", Kind::kQuery, "", "");
  } else {
    Succeeded();
  }
  return read;
}

bool TracingPlatform::DosSetStamp(FileHandle file, uint32_t stamp) {
  const bool done = inner_.DosSetStamp(file, stamp);
  if (!done) {
    Failed("DosSetStamp " + Quoted(FileOf(file)) + " " + Hex(stamp), "false",
           Kind::kWrite, "stamp", FileOf(file));
  } else {
    Succeeded();
  }
  return done;
}

bool TracingPlatform::DosMakeDirectory(const std::string& path) {
  const bool done = inner_.DosMakeDirectory(path);
  if (!done) {
    Failed("DosMakeDirectory " + Quoted(path), "false", Kind::kWrite,
           "make the folder", path);
  } else {
    Succeeded();
  }
  return done;
}

CalendarDate TracingPlatform::DosGetDate() { return inner_.DosGetDate(); }

// A change refused is an answer, as a space unknown is.
int32_t TracingPlatform::DosMayChange(const std::string& path, int change) {
  const int32_t refusal = inner_.DosMayChange(path, change);
  Succeeded();
  return refusal;
}

int64_t TracingPlatform::DosFreeSpace(const std::string& path) {
  const int64_t room = inner_.DosFreeSpace(path);
  Succeeded();
  return room;
}

std::string TracingPlatform::ProfileGet(const std::string& file,
                                        const std::string& section,
                                        const std::string& key,
                                        const std::string& defaultValue,
                                        uint32_t bufferSize) {
  std::string value =
      inner_.ProfileGet(file, section, key, defaultValue, bufferSize);
  Succeeded();  // the default is an answer
  return value;
}

bool TracingPlatform::ProfilePut(const std::string& file,
                                 const std::string& section, const char* key,
                                 const char* value) {
  const bool done = inner_.ProfilePut(file, section, key, value);
  if (!done) {
    Failed("ProfilePut " + Quoted(file) + " [" + section + "] " + Quoted(key) +
               " " + Quoted(value),
           "false", Kind::kWrite, "write", file);
  } else {
    Succeeded();
  }
  return done;
}

int32_t TracingPlatform::UiMessageBox(const std::string& text,
                                      const std::string& caption,
                                      uint32_t flags) {
  const int32_t answer = inner_.UiMessageBox(text, caption, flags);
  if (answer == 0) {
    Failed("UiMessageBox " + Quoted(caption) + " style " + Hex(flags), "0",
           Kind::kQuery, "", "");
  } else {
    Succeeded();
  }
  return answer;
}

WindowHandle TracingPlatform::UiFindWindow(const std::string& className,
                                           const std::string& title) {
  const WindowHandle window = inner_.UiFindWindow(className, title);
  Succeeded();  // none is an answer
  return window;
}

intptr_t TracingPlatform::UiSendMessage(WindowHandle window, uint32_t message,
                                        uintptr_t wParam, intptr_t lParam) {
  const intptr_t answer = inner_.UiSendMessage(window, message, wParam, lParam);
  Succeeded();
  return answer;
}

bool TracingPlatform::UiPumpOne() { return inner_.UiPumpOne(); }

void TracingPlatform::UiWaitForMessage(uint32_t milliseconds) {
  inner_.UiWaitForMessage(milliseconds);
}

void TracingPlatform::UiNotice(const std::string& line) {
  inner_.UiNotice(line);
}

uint32_t TracingPlatform::ProgramStart(const std::string& commandLine,
                                       int showMode) {
  const uint32_t started = inner_.ProgramStart(commandLine, showMode);
  if (started <= 31) {
    Failed("ProgramStart " + Quoted(commandLine), Number(started), Kind::kQuery,
           "", "");
  } else {
    Succeeded();
  }
  return started;
}

uint32_t TracingPlatform::ProgramHandOver(const std::string& commandLine,
                                          int showMode) {
  const uint32_t started = inner_.ProgramHandOver(commandLine, showMode);
  if (started <= 31) {
    Failed("ProgramHandOver " + Quoted(commandLine), Number(started),
           Kind::kQuery, "", "");
  } else {
    Succeeded();
  }
  return started;
}

std::vector<TaskEntry> TracingPlatform::TaskList() {
  std::vector<TaskEntry> tasks = inner_.TaskList();
  Succeeded();
  return tasks;
}

bool TracingPlatform::TaskPostMessage(uint32_t task, uint32_t message,
                                      uintptr_t wParam, intptr_t lParam) {
  const bool posted = inner_.TaskPostMessage(task, message, wParam, lParam);
  if (!posted) {
    Failed("TaskPostMessage " + Number(task) + " " + Hex(message), "false",
           Kind::kQuery, "", "");
  } else {
    Succeeded();
  }
  return posted;
}

uint32_t TracingPlatform::SysTickCount() { return inner_.SysTickCount(); }

std::string TracingPlatform::SysWindowsDirectory() {
  return inner_.SysWindowsDirectory();
}

uint16_t TracingPlatform::SysVersion() { return inner_.SysVersion(); }

std::string TracingPlatform::SysModulePath() {
  std::string path = inner_.SysModulePath();
  Succeeded();
  return path;
}

std::string TracingPlatform::SysCommandTail() {
  std::string tail = inner_.SysCommandTail();
  Succeeded();
  return tail;
}

bool TracingPlatform::SysLockMachine() {
  const bool held = inner_.SysLockMachine();
  if (!held) {
    Failed("SysLockMachine", "false", Kind::kQuery, "", "");
  } else {
    Succeeded();
  }
  return held;
}

bool TracingPlatform::SysMayLockMachine() {
  const bool may = inner_.SysMayLockMachine();
  if (!may) {
    Failed("SysMayLockMachine", "false", Kind::kQuery, "", "");
  } else {
    Succeeded();
  }
  return may;
}

SystemError TracingPlatform::SysLastError() { return inner_.SysLastError(); }

unsigned TracingPlatform::SysProcessorCount() {
  return inner_.SysProcessorCount();
}

void TracingPlatform::RunConcurrently(
    unsigned count, const std::function<void(unsigned)>& job) {
  inner_.RunConcurrently(count, job);
  Succeeded();
}

std::string TracingPlatform::SysSetting(const std::string& name) {
  return inner_.SysSetting(name);
}

uint16_t TracingPlatform::SysUserLanguage() { return inner_.SysUserLanguage(); }

bool TracingPlatform::SysIsWine() { return inner_.SysIsWine(); }

uint32_t TracingPlatform::VerInfoSize(const std::string& path) {
  const uint32_t size = inner_.VerInfoSize(path);
  Succeeded();  // 0: no version resource, an answer
  return size;
}

bool TracingPlatform::VerInfoRead(const std::string& path, uint32_t size,
                                  void* buffer) {
  const bool read = inner_.VerInfoRead(path, size, buffer);
  if (!read) {
    Failed("VerInfoRead " + Quoted(path) + " " + Number(size), "false",
           Kind::kQuery, "", "");
  } else {
    Succeeded();
  }
  return read;
}

bool TracingPlatform::VerQuery(const void* block, const std::string& subBlock,
                               const void*& value, uint32_t& length) {
  const bool found = inner_.VerQuery(block, subBlock, value, length);
  Succeeded();  // a value the block lacks is an answer
  return found;
}

int32_t TracingPlatform::LzInit(FileHandle source) {
  const int32_t lz = inner_.LzInit(source);
  if (lz < 0) {
    Failed("LzInit " + Quoted(FileOf(source)), Number(lz), Kind::kQuery, "",
           "");
  } else {
    Succeeded();
  }
  return lz;
}

int32_t TracingPlatform::LzCopy(int32_t lzSource, FileHandle target) {
  const int32_t written = inner_.LzCopy(lzSource, target);
  if (written < 0) {
    Failed("LzCopy into " + Quoted(FileOf(target)), Number(written),
           Kind::kWrite, "write", FileOf(target));
  } else {
    Succeeded();
  }
  return written;
}

void TracingPlatform::LzClose(int32_t handle) {
  inner_.LzClose(handle);
  Succeeded();
}

std::string TracingPlatform::CpAnsiToOem(const std::string& text) {
  return inner_.CpAnsiToOem(text);
}

std::string TracingPlatform::CpOemToAnsi(const std::string& text) {
  return inner_.CpOemToAnsi(text);
}

std::string TracingPlatform::CpAnsiUpper(const std::string& text) {
  return inner_.CpAnsiUpper(text);
}

}  // namespace kld::trace

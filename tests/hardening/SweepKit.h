// Whole runs under faults: a machine with StarMoney laid out for one
// platform kind, a setup file built from the sample payload, and a run of
// the main line over the chain
//   scenario platform (fake clock, recorded boxes)
//     -> tracing platform (names every file operation, faults the services
//        the fault injector does not count, calls a hook before each)
//       -> fault injector -> host platform.
// The machine can be saved and put back, so that one phase is run again and
// again from the same start.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/testkit/FaultInjectingPlatform.h"
#include "tests/scenarios/ScenarioLayout.h"

namespace kld::test {

// One counted operation: what it was and the Windows path it concerned.
struct TracedOp {
  const char* op;
  std::string path;
};

// Sits above the fault injector and counts the same operations in the same
// order, so that entry n of the trace is the operation a fault at n hits.
// The services the injector leaves alone (INI writes, LZ copies, stamps,
// queued replacements) are counted apart and can be made to fail here.
class TracingPlatform : public ForwardingPlatform {
 public:
  explicit TracingPlatform(Platform& inner) : ForwardingPlatform(inner) {}

  std::vector<TracedOp> ops;    // file operations the injector counts
  std::vector<TracedOp> extra;  // the other writing services
  std::vector<TracedOp> all;    // both kinds in the order they came
  uint64_t failExtraAt = 0;     // 1-based index into extra; 0 = none
  // Called before every operation of either kind with its running number
  // over both (1-based): a crash test ends the process there.
  std::function<void(uint64_t)> beforeOp;
  // Answers program starts in place of the host when set.
  std::function<uint32_t(const std::string&)> startProgram;

  uint32_t ProgramStart(const std::string& commandLine, int showMode) override {
    if (startProgram) return startProgram(commandLine);
    return inner_.ProgramStart(commandLine, showMode);
  }

  FileHandle DosOpen(const std::string& path, int dosMode) override {
    Note("open", path);
    FileHandle h = inner_.DosOpen(path, dosMode);
    if (h >= 0) handles_[h] = path;
    return h;
  }
  FileHandle DosCreate(const std::string& path) override {
    Note("create", path);
    FileHandle h = inner_.DosCreate(path);
    if (h >= 0) handles_[h] = path;
    return h;
  }
  int32_t DosRead(FileHandle file, void* buffer, int32_t count) override {
    Note("read", PathOf(file));
    return inner_.DosRead(file, buffer, count);
  }
  int32_t DosWrite(FileHandle file, const void* buffer,
                   int32_t count) override {
    Note("write", PathOf(file));
    return inner_.DosWrite(file, buffer, count);
  }
  int32_t DosSeek(FileHandle file, int32_t offset, int origin) override {
    Note("seek", PathOf(file));
    return inner_.DosSeek(file, offset, origin);
  }
  bool DosClose(FileHandle file) override {
    handles_.erase(file);
    return inner_.DosClose(file);
  }
  bool DosDelete(const std::string& path) override {
    Note("delete", path);
    return inner_.DosDelete(path);
  }
  bool DosRename(const std::string& from, const std::string& to) override {
    Note("rename", from + " -> " + to);
    return inner_.DosRename(from, to);
  }
  bool DosReplace(const std::string& from, const std::string& to) override {
    Note("replace", from + " -> " + to);
    return inner_.DosReplace(from, to);
  }
  bool DosMakeDirectory(const std::string& path) override {
    Note("mkdir", path);
    return inner_.DosMakeDirectory(path);
  }

  bool ProfilePut(const std::string& file, const std::string& section,
                  const char* key, const char* value) override {
    if (Extra("profile-put", file)) return false;
    return inner_.ProfilePut(file, section, key, value);
  }
  int32_t LzCopy(int32_t lzSource, FileHandle target) override {
    if (Extra("lz-copy", PathOf(target))) return -1;
    return inner_.LzCopy(lzSource, target);
  }
  bool DosSetStamp(FileHandle file, uint32_t stamp) override {
    if (Extra("set-stamp", PathOf(file))) return false;
    return inner_.DosSetStamp(file, stamp);
  }
  bool DosQueueReplaceAtRestart(const std::string& from,
                                const std::string& to) override {
    if (Extra("queue-replace", from + " -> " + to)) return false;
    return inner_.DosQueueReplaceAtRestart(from, to);
  }

 private:
  std::string PathOf(FileHandle h) const {
    auto it = handles_.find(h);
    return it == handles_.end() ? std::string("<handle>") : it->second;
  }
  void Note(const char* op, const std::string& path) {
    ops.push_back({op, path});
    all.push_back({op, path});
    if (beforeOp) beforeOp(ops.size() + extra.size());
  }
  bool Extra(const char* op, const std::string& path) {
    extra.push_back({op, path});
    all.push_back({op, path});
    if (beforeOp) beforeOp(ops.size() + extra.size());
    return failExtraAt != 0 && extra.size() == failExtraAt;
  }

  std::map<FileHandle, std::string> handles_;
};

// What to do to one run.
struct FaultPlan {
  enum Mode { kNone, kFail, kShortWrite, kFailExtra } mode = kNone;
  uint64_t at = 0;  // 1-based operation number
};

// The end of a run the fault sweep judges.
struct RunOutcome {
  std::vector<RecordedBox> boxes;
  bool escaped = false;  // an exception left the main line
  bool hung = false;     // the program waited longer than any run may
  std::vector<TracedOp> ops, extra, all;
  bool fired = false;
  TracedOp hit{"", ""};  // the operation the fault hit
};

// The files whose every state must be whole.
inline const std::vector<std::string>& GuardedIniFiles() {
  static const std::vector<std::string> files = {
      "C:\\WINDOWS\\WIN.INI",
      "C:\\WINDOWS\\SYSTEM.INI",
      "C:\\WINDOWS\\SYSTEM\\SETUP.INF",
      "C:\\SM\\DRVALL.INF",
      "C:\\SM\\CREADER.INI",
      "C:\\WINDOWS\\WININIT.INI"};
  return files;
}

struct HangDetected {};

#if defined(__SANITIZE_ADDRESS__)
#define KLD_SWEEP_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KLD_SWEEP_SANITIZED 1
#endif
#endif

// Every how many positions a sweep tries: KLD_SWEEP_STEP when set, else
// every one, or every 8th in a sanitizer build, where each run costs
// several times as much.
inline uint64_t SweepStep() {
  if (const char* step = std::getenv("KLD_SWEEP_STEP")) {
    const long k = std::strtol(step, nullptr, 10);
    return k > 0 ? static_cast<uint64_t>(k) : 1;
  }
#ifdef KLD_SWEEP_SANITIZED
  return 8;
#else
  return 1;
#endif
}

inline std::string Upper(std::string s) {
  for (char& c : s)
    c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return s;
}

// The host makes every write durable; on a disk thousands of runs would
// spend their time in fsync. A memory file system, where there is one,
// holds the machine instead.
inline Kind OnMemoryTemp(const Kind& kind) {
  std::error_code ec;
  if (std::filesystem::is_directory("/dev/shm", ec))
    setenv("TMPDIR", "/dev/shm", 1);
  return kind;
}

class SweepMachine {
 public:
  explicit SweepMachine(const Kind& kind)
      : kind_(OnMemoryTemp(kind)), s_(kind.kind), m_(s_.Machine()) {
    LayOut(s_, kind);
    m_.WriteFile("C:\\WINDOWS\\SVERSION.INI",
                 "[Versions]\r\nsmoney2=C:\\SM\r\n");
    m_.WriteFile(
        "C:\\SM\\DRVALL.INF",
        "[SourcePath]\r\nPath=DATA\r\n"
        "[CardReader]\r\n1;OTHER;READER;19970101;2;1=ct\\X;other\\x.dll\r\n");
    m_.WriteFile("C:\\SM\\CREADER.INI",
                 "[CardReader]\r\nOTHER READER=1\r\n"
                 "[OTHER READER]\r\nPort=COM1\r\n");
  }
  ~SweepMachine() {
    std::error_code ec;
    for (const auto& [name, dir] : saved_) std::filesystem::remove_all(dir, ec);
  }

  TempMachine& Machine() { return m_; }
  const std::map<std::string, std::string>& Payload() const {
    return s_.Payload();
  }

  // The whole drive C: kept under a name, and put back.
  void Save(const std::string& name) {
    namespace fs = std::filesystem;
    const std::string dir = m_.Prefix() + ".saved-" + name;
    fs::remove_all(dir);
    fs::copy(m_.Prefix() + "/drive_c", dir, fs::copy_options::recursive);
    saved_[name] = dir;
  }
  void Restore(const std::string& name) {
    namespace fs = std::filesystem;
    fs::remove_all(m_.Prefix() + "/drive_c");
    fs::copy(saved_.at(name), m_.Prefix() + "/drive_c",
             fs::copy_options::recursive);
  }

  // Bytes of a Windows path, or nullopt-like "missing" flag.
  bool Read(const std::string& windowsPath, std::string& bytes) {
    if (!m_.Exists(windowsPath)) return false;
    bytes = m_.ReadFile(windowsPath);
    return true;
  }

  // Every file of drive C: by Windows path (upper case) with its bytes.
  std::map<std::string, std::string> Files() {
    namespace fs = std::filesystem;
    const std::string root = m_.Prefix() + "/drive_c";
    std::map<std::string, std::string> files;
    for (auto it = fs::recursive_directory_iterator(root);
         it != fs::recursive_directory_iterator(); ++it) {
      if (!it->is_regular_file()) continue;
      std::string rel = it->path().string().substr(root.size() + 1);
      for (char& c : rel) c = c == '/' ? '\\' : static_cast<char>(toupper(c));
      std::ifstream in(it->path(), std::ios::binary);
      std::ostringstream bytes;
      bytes << in.rdbuf();
      files["C:\\" + rel] = bytes.str();
    }
    return files;
  }

  std::string Log() { return s_.Text("C:\\WINDOWS\\setupkld.log"); }

  // One run of the main line with these words under the plan.
  RunOutcome Run(const std::string& commandTail, const FaultPlan& plan,
                 std::function<void(uint64_t)> beforeOp = nullptr) {
    FaultInjectingPlatform faults(m_.Platform());
    TracingPlatform trace(faults);
    ScenarioPlatform top(trace);
    top.ownFileGiven = true;
    top.ownFile = kScenarioSetupSource;
    top.commandTail = commandTail;
    trace.beforeOp = std::move(beforeOp);
    switch (plan.mode) {
      case FaultPlan::kNone:
        break;
      case FaultPlan::kFail:
        faults.FailAt(plan.at);
        break;
      case FaultPlan::kShortWrite:
        faults.ShortWriteAt(plan.at);
        break;
      case FaultPlan::kFailExtra:
        trace.failExtraAt = plan.at;
        break;
    }
    // The companion answers "ok" in this process the moment it starts,
    // when its file is there to start: thousands of runs stay fast.
    trace.startProgram = [this](const std::string& line) -> uint32_t {
      if (Upper(line).find("KLDREG32.EXE") == std::string::npos ||
          !m_.Exists("C:\\WINDOWS\\KLDREG32.EXE"))
        return 2;
      m_.Platform().ProfilePut("C:\\WINDOWS\\WIN.INI", "KLDSCARD", "KLDREG32",
                               "ok");
      return 33;
    };
    top.onWait = [&](uint32_t) {
      // No run waits an hour; a loop that does is a hang.
      if (top.TotalWaited() > 3600u * 1000u) throw HangDetected{};
    };
    RunOutcome out;
    try {
      RunContext ctx(top);
      StartUp(ctx);
      RunMainLine(ctx);
    } catch (const HangDetected&) {
      out.hung = true;
    } catch (...) {
      out.escaped = true;
    }
    out.boxes = top.boxes;
    out.ops = trace.ops;
    out.extra = trace.extra;
    out.all = trace.all;
    if (plan.mode == FaultPlan::kFailExtra) {
      out.fired = plan.at <= trace.extra.size();
      if (out.fired) out.hit = trace.extra[plan.at - 1];
    } else if (plan.mode != FaultPlan::kNone) {
      out.fired = faults.Fired();
      if (out.fired) out.hit = trace.ops[plan.at - 1];
    }
    return out;
  }

 private:
  Kind kind_;
  ScenarioMachine s_;
  TempMachine& m_;
  std::map<std::string, std::string> saved_;
};

}  // namespace kld::test

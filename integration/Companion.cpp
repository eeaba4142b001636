#include "integration/Companion.h"

#include <initializer_list>
#include <utility>

#include "run/Messages.h"
#include "run/Release.h"
#include "run/SetupLog.h"
#include "support/Excpt.h"
#include "support/Launch.h"
#include "support/Profile.h"
#include "support/Switches.h"
#include "support/SystemFacts.h"
#include "support/Text.h"

namespace kld::integration {

namespace {

constexpr const char* kSection = "KLDSCARD";
constexpr const char* kAnswerKey = "KLDREG32";
// The companion answers within milliseconds; one that says nothing is given
// up after 2.5 s, the five looks of half a second each it always had.
constexpr int32_t kAnswerWaitMs = 2500;
// The first looks come soon after each other, since the answer is usually
// there within a few milliseconds; then one look every 20 ms.
constexpr int32_t kFirstLookMs = 2;
constexpr int32_t kLookIntervalMs = 20;
// After its answer the companion still has to end before its file can be
// deleted or replaced.
constexpr int32_t kEndWaitMs = 2000;
constexpr const char* kCompanionTask = "KLDREG32";

[[nodiscard]] bool PutKey(run::RunContext& ctx, const char* key,
                          const CountedString& value) {
  return ProfileWrite(ctx.platform, run::WinIniPath(ctx), kSection, key, value);
}

// The exchange's input: every key is written, or the exchange does not
// start (a missing input would register incomplete entries). Recorded as a
// file that could not be written.
bool PutKeys(
    run::RunContext& ctx,
    std::initializer_list<std::pair<const char*, CountedString>> keys) {
  for (const auto& [key, value] : keys) {
    if (!PutKey(ctx, key, value)) {
      LogError(ctx, run::kErrFileNotWritten,
               "cannot write " + run::WinIniPath(ctx));
      return false;
    }
  }
  return true;
}

void RemoveKeys(run::RunContext& ctx, std::initializer_list<const char*> keys) {
  // Left keys are harmless: the next exchange writes them anew.
  for (const char* key : keys) static_cast<void>(PutKey(ctx, key, ""));
}

constexpr const char* kOnlyMouse = " onlymouse";

// The command line the companion registers for taking the drivers away
// again: our own setup file, with the reader name kept as one word. The
// companion reads it back as a profile value, so it must fit in one; a long
// reader name is shortened rather than the words behind it, which decide
// what the uninstall removes.
CountedString UninstallCommand(run::RunContext& ctx, const char* words,
                               const char* tail = "") {
  const CountedString head = QuotedProgram(run::SetupFilePath(ctx)) + words;
  const size_t fixed = head.size() + CountedString(tail).size();
  const size_t room = fixed < kMaxProfileValue ? kMaxProfileValue - fixed : 0;
  return head + EncodeReaderName(ctx.readerName).Cut(room) + tail;
}

int32_t MsSince(Platform& platform, uint32_t start) {
  return static_cast<int32_t>(platform.SysTickCount() - start);
}

// Waits until the next look of a wait that began at `start` and may last
// `bound` ms: each pause twice the last, up to the interval, and never past
// the bound. False when the bound is reached.
bool WaitForNextLook(Platform& platform, uint32_t start, int32_t bound,
                     int32_t& pause) {
  const int32_t left = bound - MsSince(platform, start);
  if (left <= 0) return false;
  Delay(platform, pause < left ? pause : left);
  pause = pause * 2 < kLookIntervalMs ? pause * 2 : kLookIntervalMs;
  return true;
}

CountedString AwaitAnswer(run::RunContext& ctx) {
  const uint32_t start = ctx.platform.SysTickCount();
  int32_t pause = kFirstLookMs;
  CountedString answer;
  while (answer.empty() &&
         WaitForNextLook(ctx.platform, start, kAnswerWaitMs, pause)) {
    answer = UpperText(ProfileRead(ctx.platform, run::WinIniPath(ctx), kSection,
                                   kAnswerKey, ""));
  }
  return answer;
}

bool CompanionRuns(Platform& platform) {
  for (const TaskEntry& task : platform.TaskList()) {
    if (UpperText(task.moduleName) == CountedString(kCompanionTask)) {
      return true;
    }
  }
  return false;
}

// Bounded: a companion that hangs after its answer costs at most the wait,
// and the file steps that follow then see it in use, as they would anyway.
void AwaitCompanionEnd(run::RunContext& ctx) {
  const uint32_t start = ctx.platform.SysTickCount();
  int32_t pause = kFirstLookMs;
  while (CompanionRuns(ctx.platform) &&
         WaitForNextLook(ctx.platform, start, kEndWaitMs, pause)) {
  }
}

bool Answered(run::RunContext& ctx, const char* command) {
  return RunRegistrationCompanion(ctx, command) == CountedString("OK");
}

// Sends first, then second only when first was answered OK; true when the
// last command sent was answered OK.
bool SendPair(run::RunContext& ctx, const char* first, const char* second) {
  return Answered(ctx, first) && Answered(ctx, second);
}

}  // namespace

CountedString RunRegistrationCompanion(run::RunContext& ctx,
                                       const CountedString& command) {
  // An answer left from an earlier exchange must never pass for this one's.
  if (!PutKey(ctx, kAnswerKey, "")) {
    LogError(ctx, run::kErrFileNotWritten,
             "cannot write " + run::WinIniPath(ctx));
    return CountedString();
  }
  CountedString answer;
  auto logOutcome = [&] {
    if (answer == CountedString("OK"))
      LogLine(ctx,
              CountedString("  ") + run::kCompanionFileName + " " + command);
    else
      LogError(ctx, run::kErrRegistry,
               run::kCompanionFileName + (" " + command) + " -> " + answer);
  };
  try {
    // Whether the start worked shows in the answer alone.
    const uint32_t started = RunProgram(
        ctx.platform,
        CommandLine(ctx.windowsDir + run::kCompanionFileName, command));
    answer = AwaitAnswer(ctx);
    if (started > 31) AwaitCompanionEnd(ctx);
  } catch (const Excpt&) {
    logOutcome();
    throw;
  }
  logOutcome();
  return answer;
}

bool Win32Install(run::RunContext& ctx) {
  if (ctx.platformKind == PlatformKind::kWin31) return true;
  LogLine(ctx, "WIN32_INSTALL");
  // Both entries name the reader alike, shortened for the longer one.
  const CountedString uninstallMouse =
      UninstallCommand(ctx, " uninstall scn=", kOnlyMouse);
  const CountedString uninstall = uninstallMouse.Sub(
      0, uninstallMouse.size() - CountedString(kOnlyMouse).size());
  bool result = false;
  try {
    result =
        PutKeys(ctx,
                {{"KLDREGDS", MessageText(ctx, run::kMsgTerminalDriverName)},
                 {"KLDREGDSM", MessageText(ctx, run::kMsgMouseDriverName)},
                 {"KLDREGUS", uninstall},
                 {"KLDREGUSM", uninstallMouse},
                 {"KLDREGCS", MessageText(ctx, run::kMsgSerialMouseName)}}) &&
        SendPair(ctx, "inst", "autoi");
  } catch (const Excpt&) {
    RemoveKeys(ctx,
               {"KLDREGDS", "KLDREGUS", "KLDREGDSM", "KLDREGUSM", "KLDREGCS"});
    throw;
  }
  RemoveKeys(ctx,
             {"KLDREGDS", "KLDREGUS", "KLDREGDSM", "KLDREGUSM", "KLDREGCS"});
  return result;
}

bool Win32Uninstall(run::RunContext& ctx) {
  if (ctx.platformKind == PlatformKind::kWin31) return true;
  LogLine(ctx, "WIN32_UNINSTALL");
  return SendPair(ctx, "uninst", "autou");
}

bool Win32MouseUninstall(run::RunContext& ctx) {
  if (ctx.platformKind == PlatformKind::kWin31) return true;
  LogLine(ctx, "WIN32_MOUSE_UNINSTALL");
  return Answered(ctx, "uninstm");
}

bool Win32PcscInstall(run::RunContext& ctx) {
  if (ctx.platformKind != PlatformKind::kWin95) return true;
  LogLine(ctx, "WIN32_PC/SC_INSTALL");
  bool result = false;
  try {
    result =
        PutKeys(
            ctx,
            {{"KLDREGDSP", MessageText(ctx, run::kMsgPcscDriverName)},
             {"KLDREGUSP", UninstallCommand(ctx, " uninstall onlypcsc scn=")},
             {"KLDREGCS", MessageText(ctx, run::kMsgSerialMouseName)}}) &&
        Answered(ctx, "pcsci");
  } catch (const Excpt&) {
    RemoveKeys(ctx, {"KLDREGDSP", "KLDREGUSP", "KLDREGCS"});
    throw;
  }
  RemoveKeys(ctx, {"KLDREGDSP", "KLDREGUSP", "KLDREGCS"});
  return result;
}

bool Win32PcscUninstall(run::RunContext& ctx) {
  if (ctx.platformKind != PlatformKind::kWin95) return true;
  LogLine(ctx, "WIN32_PC/SC_UNINSTALL");
  return Answered(ctx, "pcscu");
}

}  // namespace kld::integration

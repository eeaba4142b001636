#include "integration/Companion.h"

#include <initializer_list>

#include "setup/Messages.h"
#include "setup/SetupLog.h"
#include "support/Excpt.h"
#include "support/Launch.h"
#include "support/Profile.h"
#include "support/SystemFacts.h"
#include "support/Text.h"

namespace kld {

namespace {

constexpr const char* kSection = "KLDSCARD";
constexpr const char* kAnswerKey = "KLDREG32";
constexpr int kLooks = 5;
constexpr int32_t kLookIntervalMs = 500;

CountedString WinIni(const RunContext& ctx) {
  return ctx.windowsDir + "WIN.INI";
}

void PutKey(RunContext& ctx, const char* key, const CountedString& value) {
  ProfileWrite(ctx.platform, WinIni(ctx), kSection, key, value);
}

void RemoveKeys(RunContext& ctx, std::initializer_list<const char*> keys) {
  for (const char* key : keys) PutKey(ctx, key, "");
}

// The command line the companion registers for taking the drivers away
// again: our own setup file, with the reader name kept as one word.
CountedString UninstallCommand(RunContext& ctx, const char* words) {
  return ctx.windowsDir + "setupkld.exe" + words +
         EncodeReaderName(ctx.readerName);
}

bool Answered(RunContext& ctx, const char* command) {
  return RunRegistrationCompanion(ctx, command) == CountedString("OK");
}

// Sends first, then second only when first was answered OK; true when the
// last command sent was answered OK.
bool SendPair(RunContext& ctx, const char* first, const char* second) {
  return Answered(ctx, first) && Answered(ctx, second);
}

}  // namespace

CountedString RunRegistrationCompanion(RunContext& ctx,
                                       const CountedString& command) {
  PutKey(ctx, kAnswerKey, "");
  CountedString answer;
  auto logOutcome = [&] {
    if (answer == CountedString("OK"))
      LogLine(ctx, "  kldreg32.exe " + command);
    else
      LogError(ctx, 1, "kldreg32.exe " + command + " -> " + answer);
  };
  try {
    // Whether the start worked shows in the answer alone.
    RunProgram(ctx.platform, ctx.windowsDir + "kldreg32.exe " + command);
    for (int look = 0; look < kLooks && answer.empty(); ++look) {
      Delay(ctx.platform, kLookIntervalMs);
      answer = UpperText(
          ProfileRead(ctx.platform, WinIni(ctx), kSection, kAnswerKey, ""));
    }
  } catch (const Excpt&) {
    logOutcome();
    throw;
  }
  logOutcome();
  return answer;
}

bool Win32Install(RunContext& ctx) {
  if (GetPlatformKind(ctx) == PlatformKind::kWin31) return true;
  LogLine(ctx, "WIN32_INSTALL");
  const CountedString uninstall = UninstallCommand(ctx, " uninstall scn=");
  PutKey(ctx, "KLDREGDS", MessageText(ctx, 14));
  PutKey(ctx, "KLDREGDSM", MessageText(ctx, 15));
  PutKey(ctx, "KLDREGUS", uninstall);
  PutKey(ctx, "KLDREGUSM", uninstall + " onlymouse");
  PutKey(ctx, "KLDREGCS", MessageText(ctx, 17));
  bool result = false;
  try {
    result = SendPair(ctx, "inst", "autoi");
  } catch (const Excpt&) {
    RemoveKeys(ctx,
               {"KLDREGDS", "KLDREGUS", "KLDREGDSM", "KLDREGUSM", "KLDREGCS"});
    throw;
  }
  RemoveKeys(ctx,
             {"KLDREGDS", "KLDREGUS", "KLDREGDSM", "KLDREGUSM", "KLDREGCS"});
  return result;
}

bool Win32Uninstall(RunContext& ctx) {
  if (GetPlatformKind(ctx) == PlatformKind::kWin31) return true;
  LogLine(ctx, "WIN32_UNINSTALL");
  return SendPair(ctx, "uninst", "autou");
}

bool Win32MouseUninstall(RunContext& ctx) {
  if (GetPlatformKind(ctx) == PlatformKind::kWin31) return true;
  LogLine(ctx, "WIN32_MOUSE_UNINSTALL");
  return Answered(ctx, "uninstm");
}

bool Win32PcscInstall(RunContext& ctx) {
  if (GetPlatformKind(ctx) != PlatformKind::kWin95) return true;
  LogLine(ctx, "WIN32_PC/SC_INSTALL");
  PutKey(ctx, "KLDREGDSP", MessageText(ctx, 16));
  PutKey(ctx, "KLDREGUSP", UninstallCommand(ctx, " uninstall onlypcsc scn="));
  PutKey(ctx, "KLDREGCS", MessageText(ctx, 17));
  bool result = false;
  try {
    result = Answered(ctx, "pcsci");
  } catch (const Excpt&) {
    RemoveKeys(ctx, {"KLDREGDSP", "KLDREGUSP", "KLDREGCS"});
    throw;
  }
  RemoveKeys(ctx, {"KLDREGDSP", "KLDREGUSP", "KLDREGCS"});
  return result;
}

bool Win32PcscUninstall(RunContext& ctx) {
  if (GetPlatformKind(ctx) != PlatformKind::kWin95) return true;
  LogLine(ctx, "WIN32_PC/SC_UNINSTALL");
  return Answered(ctx, "pcscu");
}

CountedString EncodeReaderName(const CountedString& text) {
  CountedString out;
  for (char c : text.view()) {
    if (c == '_')
      out += '\xB0';
    else if (c == ' ')
      out += '_';
    else
      out += c;
  }
  return out;
}

}  // namespace kld

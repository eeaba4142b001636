#include "integration/Win16Mouse.h"

#include "integration/LineEdits.h"
#include "run/Messages.h"
#include "run/SetupLog.h"
#include "support/Excpt.h"
#include "support/FileHelpers.h"
#include "support/Mylist/Mylist.h"
#include "support/Profile.h"
#include "support/SystemFacts.h"
#include "support/Text.h"

namespace kld::integration {

namespace {

constexpr const char* kMouseDriver = "KLDMS.DRV";
constexpr const char* kExtraDriver = "KLDMSH.DRV";
constexpr size_t kExtraDriverLength = 10;
// A drivers line as long as the longest value a profile read returns may
// have been cut, and writing it back would drop its tail.
constexpr size_t kLongestValueRead = kMaxProfileValue;
constexpr const char* kSetupInfKey = "kldmouse";
constexpr const char* kPointingSection = "[pointing.device]";
constexpr const char* kPointingTemplate =
    "kldmouse = x:kldms.drv,\"#D\",x:*vmd,";

struct SystemIni {
  run::RunContext& ctx;
  CountedString path;

  CountedString Read(const char* section, const char* key) const {
    return ProfileRead(ctx.platform, path, section, key, "");
  }
  // Raises on a refused write: the edits that follow would leave SYSTEM.INI
  // naming a driver Windows will not load, or none at all.
  void Write(const char* section, const char* key,
             const CountedString& value) const {
    if (!ProfileWrite(ctx.platform, path, section, key, value)) {
      RaiseError("cannot write " + path);
    }
  }
};

// The edits of SYSTEM.INI are what makes the driver work: one that cannot
// be made is recorded (code 3), so the run never reports it as done.
bool RefuseEdit(run::RunContext& ctx, const CountedString& why) {
  LogError(ctx, run::kErrFileNotWritten, why);
  return false;
}

// What SYSTEM.INI says about our drivers; the file is the only record.
struct BootState {
  CountedString mouseDrv;  // trimmed
  CountedString drivers;   // trimmed
  bool mouseActive = false;
  size_t extraDriverPos = 0;  // 1-based, 0 when not entered
};

BootState ReadBoot(const SystemIni& ini) {
  BootState s;
  s.mouseDrv = TrimBlanks(ini.Read("boot", "mouse.drv"));
  s.drivers = TrimBlanks(ini.Read("boot", "drivers"));
  s.mouseActive = UpperText(s.mouseDrv) == CountedString(kMouseDriver);
  s.extraDriverPos = TextPosition(kExtraDriver, UpperText(s.drivers));
  return s;
}

CountedString SetupInfPath(const run::RunContext& ctx) {
  return ctx.windowsDir + "SYSTEM\\SETUP.INF";
}

// Rewrites SETUP.INF without our pointing-device line, and with a fresh one
// below [pointing.device] when `line` is given. A machine without the file
// has no list to keep; one whose file cannot be read whole or saved keeps it
// as it was, and the run records that.
bool EditSetupInf(run::RunContext& ctx, const CountedString* line) {
  const CountedString path = SetupInfPath(ctx);
  if (!FileExists(ctx.platform, path)) return true;
  try {
    TStringList list;
    list.LoadFromFile(ctx.platform, path);
    RemoveLinesContaining(list, kSetupInfKey);
    if (line) InsertAfterLinesContaining(list, kPointingSection, *line);
    list.SaveToFileReplacing(ctx.platform, path);
    return true;
  } catch (const Excpt&) {
    return RefuseEdit(ctx, "cannot edit " + path);
  }
}

bool EditSystemIniForInstall(const SystemIni& ini, const BootState& boot,
                             const CountedString& description) {
  if (boot.extraDriverPos == 0 && boot.drivers.size() >= kLongestValueRead) {
    return RefuseEdit(ini.ctx,
                      "cannot edit " + ini.path + ": [boot] drivers= too long");
  }
  try {
    if (!boot.mouseActive) {
      // Keep the previous entries so that the uninstall can restore them.
      // Our driver goes in only once they are all kept: it is the mark a
      // later run goes by, so a run cut short before it is simply done
      // again instead of saving our entries over the kept ones.
      ini.Write("boot", "mouse.org", boot.mouseDrv);
      ini.Write("boot.description", "mouse.org",
                ini.Read("boot.description", "mouse.drv"));
      ini.Write("386Enh", "mouseorg", ini.Read("386Enh", "mouse"));
      ini.Write("386Enh", "mausorg", ini.Read("386Enh", "maus"));
      ini.Write("boot", "mouse.drv", kMouseDriver);
      ini.Write("boot.description", "mouse.drv", description);
    }
    if (boot.extraDriverPos == 0) {
      ini.Write("boot", "drivers",
                TrimBlanks(CountedString(kExtraDriver) + " " + boot.drivers));
    }
    return true;
  } catch (const Excpt& failure) {
    return RefuseEdit(ini.ctx, failure.Message());
  }
}

bool EditSystemIniForUninstall(const SystemIni& ini, const BootState& boot) {
  if (boot.extraDriverPos > 0 && boot.drivers.size() >= kLongestValueRead) {
    return RefuseEdit(ini.ctx,
                      "cannot edit " + ini.path + ": [boot] drivers= too long");
  }
  try {
    if (boot.mouseActive) {
      CountedString previous = ini.Read("boot", "mouse.org");
      if (previous.empty()) previous = "mouse.drv";
      // The previous driver last, for the same reason as in the install.
      ini.Write("boot.description", "mouse.drv",
                ini.Read("boot.description", "mouse.org"));
      ini.Write("386Enh", "mouse", ini.Read("386Enh", "mouseorg"));
      ini.Write("386Enh", "maus", ini.Read("386Enh", "mausorg"));
      ini.Write("boot", "mouse.drv", previous);
    }
    if (boot.extraDriverPos > 0) {
      const size_t at = boot.extraDriverPos - 1;
      const CountedString rest =
          boot.drivers.Sub(0, at) + boot.drivers.Sub(at + kExtraDriverLength);
      ini.Write("boot", "drivers", TrimBlanks(rest));
    }
    return true;
  } catch (const Excpt& failure) {
    return RefuseEdit(ini.ctx, failure.Message());
  }
}

}  // namespace

bool Win16MouseInstall(run::RunContext& ctx) {
  if (ctx.platformKind != PlatformKind::kWin31) return true;
  LogLine(ctx, "WIN16_MOUSE_INSTALL");
  const CountedString system = ctx.windowsDir + "SYSTEM\\";
  for (const char* driver : {kMouseDriver, kExtraDriver}) {
    if (!FileExists(ctx.platform, system + driver)) {
      return RefuseEdit(ctx, "file not found: " + system + driver);
    }
  }

  const SystemIni ini{ctx, ctx.windowsDir + "system.ini"};
  // Windows 3.1x cannot start without it: an install never makes one.
  if (!FileExists(ctx.platform, ini.path)) {
    return RefuseEdit(ctx, "file not found: " + ini.path);
  }
  const BootState boot = ReadBoot(ini);
  const CountedString description = MessageText(ctx, run::kMsgSerialMouseName);
  if (!(boot.mouseActive && boot.extraDriverPos > 0)) {
    if (!EditSystemIniForInstall(ini, boot, description)) return false;
  }

  CountedString line = kPointingTemplate;
  ReplaceFirst("#D", description, line);
  return EditSetupInf(ctx, &line);
}

bool Win16MouseUninstall(run::RunContext& ctx) {
  if (ctx.platformKind != PlatformKind::kWin31) return true;
  LogLine(ctx, "WIN16_MOUSE_UNINSTALL");
  const SystemIni ini{ctx, ctx.windowsDir + "system.ini"};
  const BootState boot = ReadBoot(ini);
  if (boot.mouseActive || boot.extraDriverPos > 0) {
    if (!EditSystemIniForUninstall(ini, boot)) return false;
  }
  return EditSetupInf(ctx, nullptr);
}

}  // namespace kld::integration
